// At the maximal checking level, what a plug-in box's own code made is credited to the box,
// so that what of it outlives the box's free (a leak, a clock still armed) is named then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovhost/api/object_state.hpp"

namespace kov {

// The box whose code makes an object, at registration: the innermost plug-in call's object.
// Null outside plug-in code, and while a constructor runs (see CreditConstructed).
const void *maker_now();

// Around a constructor: what it made is credited to the box it returns, once it is known.
class CreditConstructed {
  public:
    CreditConstructed();
    void to(const void *box);

  private:
    std::optional<MadeRecorder> recorder_;
};

// What a box's code made and still holds once its free function has returned, taken before
// its work is cancelled (to see which clocks are armed) and reported after it is deleted.
struct LeftAtFree {
    std::string box;  // the box's trace name
    struct Left {
        const void *handle;
        HostObject *object;
        bool armed_clock;
    };
    std::vector<Left> left;
};
std::optional<LeftAtFree> take_left_at_free(HostObject &box, const void *record);
// One line for the armed clocks and one for the rest, of what is still live now.
void report_left_at_free(const LeftAtFree &left);

}  // namespace kov
