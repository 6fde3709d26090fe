// `record NAME.K DIR`: frames written as DIR/000001.png, DIR/000002.png..., on the recording's
// writer thread.
#pragma once

#include <memory>
#include <string>

#include "kovhost/media/frame_writer.hpp"

namespace kov::cli {

std::unique_ptr<media::FrameSink> png_sequence_sink(const std::string &dir);

}  // namespace kov::cli
