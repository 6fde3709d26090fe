// libav's error codes as words that continue one of our sentences.
#pragma once

#include <cctype>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace kov::media {

inline std::string av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    std::string s = buf;
    // libav's own words start with a capital; ours continue a sentence.
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

}  // namespace kov::media
