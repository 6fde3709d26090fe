// `record NAME.K DIR`: every matrix that leaves the outlet, from `record` to `record off`, as
// DIR/000001.png, DIR/000002.png..., each holding the frame its message announced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

using Rgba = std::array<uint8_t, 4>;

// Every pixel of the file is one colour: that colour, else a pixel that differs.
Rgba uniform_colour(const std::string &file) {
    RgbaImage img;
    std::string error;
    EXPECT_TRUE(read_png(file, &img, &error)) << file << ": " << error;
    if (img.pixels.empty()) return {};
    Rgba first{img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]};
    EXPECT_EQ(img.width, 32);
    EXPECT_EQ(img.height, 24);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        Rgba p{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
        if (p != first) return p;
    }
    return first;
}

// Each recorded file holds what the matrix held as its message left: the same pixels `save`
// then writes. Frames are red, then green. The read-back is made synchronous, since an
// asynchronous one hands a frame over only once its copy is done, which under load may be
// after the last bang; still, the count of files is taken from the zel_matrix lines printed.
TEST(Record, WritesEveryFrameThatLeavesTheOutletUntilOff) {
    for (const char *renderer : {"gl", "raster"}) {
        std::string script =
            "new w zel.world @size 32 24\n"
            "set w erase_color 1.0 0.0 0.0 1.0\n"
            "set w output_matrix 1\n"
            "set w matrix_mode_async 0\n"
            "record w.0 frames\n"
            "echo recording\n";
        for (int i = 1; i <= 6; ++i) {
            if (i == 3) script += "set w erase_color 0.0 1.0 0.0 1.0\n";
            script += "send w bang\nsave w.0 saved" + std::to_string(i) + ".png\n";
        }
        script += "record off\necho stopped\nsend w bang\n";
        RunResult r = run_script(script, std::string("--renderer ") + renderer);
        // The first bangs may have sent nothing yet, so their saves fail: count what was sent.
        std::vector<std::string> out = r.out_lines();
        auto from = std::find(out.begin(), out.end(), "recording"),
             to = std::find(out.begin(), out.end(), "stopped");
        ASSERT_LT(from, to) << r.out;
        std::vector<int> sent_at;  // the bang after which each matrix left
        int bang = 0;
        for (auto it = from; it != to; ++it) {
            if (*it == "w.1: bang") ++bang;
            if (it->starts_with("w.0: zel_matrix")) sent_at.push_back(bang);
        }
        ASSERT_GE(sent_at.size(), 3u) << renderer << "\n" << r.out;
        const std::string dir = last_run_dir() + "/";
        std::vector<std::string> files;
        for (const auto &e : std::filesystem::directory_iterator(dir + "frames"))
            files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), sent_at.size()) << renderer;
        const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
        std::vector<Rgba> colours;
        for (size_t i = 0; i < files.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%06zu.png", i + 1);
            EXPECT_EQ(files[i], name) << renderer;
            colours.push_back(uniform_colour(dir + "frames/" + files[i]));
            // `save` after that bang reads the same matrix, unless another frame left after it.
            if (std::count(sent_at.begin(), sent_at.end(), sent_at[i]) == 1 && sent_at[i] > 0) {
                EXPECT_EQ(colours.back(), uniform_colour(dir + "saved" + std::to_string(sent_at[i]) + ".png"))
                    << renderer << " " << files[i];
            }
        }
        EXPECT_EQ(colours.front(), red) << renderer;
        EXPECT_EQ(colours.back(), green) << renderer;
        EXPECT_TRUE(std::is_sorted(colours.begin(), colours.end(), [&](const Rgba &a, const Rgba &b) {
            return a == red && b == green;  // red before green, never after
        })) << renderer;
        for (const Rgba &c : colours) EXPECT_TRUE(c == red || c == green) << renderer;
    }
}

TEST(Record, AFrameThatCannotBeWrittenStopsTheRecordingAndFailsTheRun) {
    // record makes its folder, so frames/000001.png can be made a folder: the first frame's name.
    RunResult r = run_script(
        "new w zel.world @size 32 24 @output_matrix 1 @matrix_mode_async 0\n"
        "record w.0 frames/000001.png\nrecord off\nrecord w.0 frames\n"
        "send w bang\nsend w bang\nsend w bang\n",
        "--renderer raster");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> err = r.err_lines();
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](const std::string &l) { return l.find("record: cannot write") != l.npos; }),
              1)
        << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("record: cannot write frames/000001.png: it is a folder; recording stopped"));
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(last_run_dir() + "/frames"))
        files.push_back(e.path().filename().string());
    EXPECT_THAT(files, ::testing::ElementsAre("000001.png")) << "no frame is written after the one lost";
}

TEST(Record, RefusesWhatItCannotRecord) {
    const std::pair<const char *, const char *> cases[] = {
        {"record nobody.0 frames", "record takes NAME.K, outlet K of a box NAME, not nobody.0"},
        {"record w frames", "record takes NAME.K, outlet K of a box NAME, not w"},
        {"record w.x frames", "record takes NAME.K, outlet K of a box NAME, not w.x"},
        {"record w.3 frames", "w has no outlet 3: its outlets are 0 to 2"},
        {"record w.0 afile.png", "cannot record into afile.png"},
        {"record w.0 /no/such/folder/film.mkv",
         "cannot record into /no/such/folder/film.mkv: no such file or directory"},
        {"record on", "usage: record NAME.K DIR|FILE.mkv | record off"},
    };
    for (const auto &[line, message] : cases) {
        RunResult r = run_script(std::string("new w zel.world\nmatrix m 1 1 checker\nsave m afile.png\n") +
                                 line + "\n");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_THAT(r.err, HasSubstr(message)) << line;
    }
}

// Into a read-only mount (one made for the test, in a mount namespace of its own; skipped where
// the system lets a test make none): each line says the mount is read-only, not that the
// folder is missing.
TEST(Record, IntoAReadOnlyMountSaysSo) {
    if (std::system("unshare -rm true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace here";
    run_script("echo -\n");  // a fresh folder
    const std::string dir = last_run_dir();
    std::filesystem::create_directories(dir + "/ro");
    std::ofstream(dir + "/ro.kov") << "new w zel.world @size 32 24 @output_matrix 1\n"
                                      "record w.0 ro/frames\n"
                                      "record w.0 ro/film.mkv\n"
                                      "matrix m 2 2 checker\n"
                                      "save m ro/m.png\n";
    const std::string command = "cd '" + dir +
                                "' && unshare -rm sh -c \"mount --bind -o ro ro ro && exec '" KOV_TEST_KOVHOST
                                "' run --renderer raster ro.kov\" > ro.out 2> ro.err";
    const int raw = std::system(command.c_str());
    const std::string err = read_file(dir + "/ro.err");
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << err;
    EXPECT_THAT(err, HasSubstr("ro.kov:2: cannot record into ro/frames: Read-only file system"));
    EXPECT_THAT(err, HasSubstr("ro.kov:3: cannot record into ro/film.mkv: read-only file system"));
    EXPECT_THAT(err, HasSubstr("ro.kov:5: cannot write ro/m.png: Read-only file system"));
}

}  // namespace
}  // namespace kov::cli::testing
