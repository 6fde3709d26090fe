// What a careless or hostile user hands kovhost run: each row a script, the exit status it must
// end with and a line it must print (on either stream). Every row must end as stated: none
// may crash, hang, abort or trip a sanitizer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "png_craft.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

namespace fs = std::filesystem;

// Files the rows read from and write to, made once: $D in a row stands for their folder.
class HostileInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("kovhost_hostile_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const Bytes good = small_png();
        write_bytes(path("good.png"), good);
        write_bytes(path("truncated.png"), Bytes(good.begin(), good.begin() + 45));
        Bytes corrupt = good;
        corrupt[corrupt.size() - 13] ^= 0x80;  // the IDAT chunk's checksum
        write_bytes(path("corrupt.png"), corrupt);
        write_bytes(path("wide.png"),
                    png({ihdr(20000, 1), chunk("IDAT", deflate(raw_rows(1, 1))), chunk("IEND", {})}));
        write_bytes(path("claims_huge.png"),
                    png({ihdr(16384, 16384), chunk("IDAT", deflate(raw_rows(16384, 1))), chunk("IEND", {})}));
        Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
        Bytes inflates = deflate(Bytes(size_t(100) << 20, 0));
        ztxt.insert(ztxt.end(), inflates.begin(), inflates.end());
        write_bytes(path("bomb.png"), png({ihdr(4, 4), chunk("zTXt", ztxt),
                                           chunk("IDAT", deflate(raw_rows(4, 4))), chunk("IEND", {})}));
        std::ofstream(path("text.png")) << "not an image\n";
        ::mkfifo(path("fifo.png").c_str(), 0644);
        fs::create_directory(path("folder.png"));
        fs::create_directory(path("rec"));
        ::mkfifo(path("rec/000001.png").c_str(), 0644);  // the first frame's name
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static std::string path(const std::string &name) { return (dir_ / name).string(); }
    static std::string with_dir(std::string text) {
        for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir_.string());
        return text;
    }

    static fs::path dir_;
};

fs::path HostileInput::dir_;

struct Row {
    const char *what;
    std::string script;
    const char *options;
    int status;
    std::string line;  // a line of standard output or error must hold this
};

TEST_F(HostileInput, EachScriptEndsAsStatedWithItsLine) {
    const std::string world = "new w zel.world\n";
    const std::string mb(1 << 20, 'x');
    std::string many_args = "send w list";
    for (int i = 0; i < 40000; ++i) many_args += " 1";
    const std::vector<Row> rows = {
        // Wrong types.
        {"a size that is a word", "matrix m x 4 checker\n", "", 1, "W must be an integer, not x"},
        {"a colour that is a float", "matrix m 4 4 rgba 1 2 3 0.5\n", "", 1,
         "a colour component must be an integer, not 0.5"},
        {"a key code that is a word", world + "key w abc\n", "", 1,
         "the key code must be an integer, not abc"},
        {"a mouse position that is a float", world + "mouse w 1.5 2 0\n", "", 1,
         "X must be an integer, not 1.5"},
        {"a box name that is a number", "new 5 zel.world\n", "", 1, "a box name must be a name, not 5"},
        {"a matrix name that is a number", "loadimage 7 $D/good.png\n", "", 1,
         "the matrix name must be a name, not 7"},
        {"a float where the world takes none", world + "send w 0.5\n", "", 0,
         "w: doesn't understand \"float\""},
        {"a matrix message naming a number", world + "send w zel_matrix 5\n", "", 0,
         "zel_matrix needs a name"},
        // Empty lists.
        {"a message with no matrix name", world + "send w zel_matrix\n", "", 0, "zel_matrix needs a name"},
        {"a size set to nothing", world + "set w size\nget w size\n", "", 0, "w size 640 480"},
        {"a patcher entry missing", "patcher\n", "", 1, "usage: patcher ENTRY..."},
        {"an empty quoted word", "echo \"\"\n", "", 0, "\"\""},
        // Values that are not numbers, and infinities.
        {"nan and infinities read back as printed", "echo nan inf -inf\n", "", 0, "nan inf -inf"},
        {"fps not a number", world + "set w fps nan\nsend w 1\nrun 20ms\nget w fps\n", "", 0, "w fps nan"},
        {"fps infinite", world + "set w fps inf\nsend w 1\nrun 20ms\nget w fps\n", "", 0, "w fps inf"},
        {"colours not numbers", world + "set w erase_color nan inf -inf 1\nsend w bang\n", "", 0,
         "w.1: bang"},
        {"a run of nan seconds", "run nans\n", "", 1, "bad duration \"nans\""},
        {"a run of 1e30 seconds", "run 1e30s\n", "", 1, "run takes at most 1e9 s, not 1e30s"},
        {"a size not a number", "matrix m nan 4 checker\n", "", 1, "W must be an integer, not nan"},
        // Negative and huge sizes.
        {"a negative matrix", "matrix m -1 4 checker\n", "", 1, "matrix size must be 1 to 16384 each way"},
        {"a matrix one wider than the cap", "matrix m 16385 1 checker\n", "", 1,
         "matrix size must be 1 to 16384 each way"},
        {"a matrix of the largest long", "matrix m 9223372036854775807 1 checker\n", "", 1,
         "matrix size must be 1 to 16384 each way"},
        {"a number past the largest long", "matrix m 1 99999999999999999999 checker\n", "", 1,
         "number out of range: 99999999999999999999"},
        {"a negative window", world + "set w size -5 -5\n", "", 0,
         "width and height must be between 1 and 16384"},
        {"a huge window", world + "set w size 100000 100000\n", "", 0,
         "width and height must be between 1 and 16384"},
        {"a window of the largest long", world + "set w size 9223372036854775807 1\n", "", 0,
         "width and height must be between 1 and 16384"},
        {"a negative run", "run -1s\n", "", 1, "bad duration \"-1s\""},
        {"a negative outlet", world + "assist w out -1\n", "", 1, "K must not be negative"},
        {"a matrix past --max-memory", "matrix m 1024 1024 checker\n", "--max-memory 1M", 1,
         "no room for matrix m: over the memory cap (--max-memory 1024 KB): 4096 KB asked for"},
        // The run goes on, but it did not draw what it was asked: exit status 1.
        {"the world's capture past --max-memory",
         "new w zel.world @size 1024 768\nset w output_matrix 1\nsend w bang\nsend w bang\necho after\n",
         "--max-memory 1M", 1, "no room for 1024x768x1 pixels: over the memory cap (--max-memory 1024 KB)"},
        // Megabyte lines and symbols.
        {"a megabyte word", "echo " + mb + "\n", "", 0, mb},
        {"a megabyte quoted word", "echo \"a " + mb + "\"\n", "", 0, "\"a " + mb + "\""},
        {"a megabyte box name", "new " + mb + " zel.world\necho made\n", "", 0, "made"},
        {"a megabyte selector", world + "send w " + mb + "\n", "", 0, "w: doesn't understand \"" + mb + "\""},
        {"a megabyte attribute", world + "set w " + mb + " 1\n", "", 1, "w has no attribute " + mb},
        {"more arguments than a message holds", world + many_args + "\n", "", 1,
         "a message takes at most 32767 arguments"},
        // Bytes that are not UTF-8.
        {"an invalid sequence", "echo \xff\xfe\n", "", 0, "\xff\xfe"},
        {"an invalid selector", world + "send w \xc3\n", "", 0, "w: doesn't understand \"\xc3\""},
        {"an invalid box name", "new \xc3\xc3 zel.world\necho made\n", "", 0, "made"},
        {"an invalid file name", "loadimage m $D/\xff.png\n", "", 1,
         "cannot read $D/\xff.png: No such file or directory"},
        // NUL bytes and other control characters.
        {"a NUL before a selector", world + std::string("send w \0bang\n", 13), "", 1,
         "control character in line (byte 0x00 at column 8)"},
        {"a NUL in a box name", std::string("new w\0x zel.world\n", 18), "", 1,
         "control character in line (byte 0x00 at column 6)"},
        {"an escape sequence", "echo a\x1b[2J\n", "", 1, "control character in line (byte 0x1b at column 7)"},
        {"a carriage return inside a line", "echo a\rb\n", "", 1,
         "control character in line (byte 0x0d at column 7)"},
        {"line ends from another system", "echo crlf\r\n", "", 0, "crlf"},
        // Freeing while a clock runs, and what is sent afterwards.
        {"free during a running clock", world + "send w 1\nrun 50ms\nfree w\nrun 50ms\necho after\n", "", 0,
         "after"},
        {"free one of two running worlds",
         "new a zel.world\nnew b zel.world\nsend a 1\nsend b 1\nrun 30ms\nfree a\nrun 30ms\necho after\n", "",
         0, "after"},
        {"a send to a freed box", world + "free w\nsend w bang\n", "", 1, "no box named w"},
        {"a second free", world + "free w\nfree w\n", "", 1, "no box named w"},
        {"a save from a freed box's outlet",
         world + "set w output_matrix 1\nsend w bang\nsend w bang\nfree w\nsave w.0 $D/out.png\n", "", 1,
         "no matrix named w.0"},
        // Saves to places that are not writable, special or missing.
        {"a save into /proc", "matrix m 4 4 checker\nsave m /proc/kovhost_hostile.png\n", "", 1,
         "cannot write /proc/kovhost_hostile.png: No such file or directory"},
        {"a save onto a FIFO", "matrix m 4 4 checker\nsave m $D/fifo.png\n", "", 1,
         "cannot write $D/fifo.png: it is a FIFO, not a regular file"},
        {"a save onto a folder", "matrix m 4 4 checker\nsave m $D/folder.png\n", "", 1,
         "cannot write $D/folder.png: it is a folder"},
        {"a save into a missing folder", "matrix m 4 4 checker\nsave m $D/missing/x.png\n", "", 1,
         "cannot write $D/missing/x.png: No such file or directory"},
        {"a save that is not a PNG", "matrix m 4 4 checker\nsave m $D/x.txt\n", "", 1,
         "the name must end in .png, not $D/x.txt"},
        {"a save of no matrix", "save nothing $D/x.png\n", "", 1, "no matrix named nothing"},
        {"recording into /proc",
         "new w zel.world @size 64 48\nset w output_matrix 1\nrecord w.0 /proc\nsend w bang\nsend w bang\n",
         "", 1, "record: cannot write /proc/000001.png: No such file or directory"},
        {"recording into a FIFO", world + "record w.0 $D/fifo.png\n", "", 1,
         "cannot record into $D/fifo.png: it is not a folder"},
        {"recording onto a FIFO named like a frame",
         "new w zel.world @size 64 48\nset w output_matrix 1\nrecord w.0 $D/rec\nsend w bang\nsend w bang\n",
         "", 1, "record: cannot write $D/rec/000001.png: it is a FIFO, not a regular file"},
        // Truncated, corrupt and huge PNGs, and what is not one.
        {"a truncated PNG", "loadimage m $D/truncated.png\n", "", 1,
         "cannot read $D/truncated.png: unreadable PNG: the file ends early"},
        {"a corrupt PNG", "loadimage m $D/corrupt.png\n", "", 1,
         "cannot read $D/corrupt.png: unreadable PNG: a chunk's checksum is wrong"},
        {"a PNG wider than the cap", "loadimage m $D/wide.png\n", "", 1,
         "the image is 20000x1, larger than 16384 each way"},
        {"a PNG claiming the largest size, with one row", "loadimage m $D/claims_huge.png\n",
         "--max-memory 16M", 1, "cannot read $D/claims_huge.png: unreadable PNG: the file ends early"},
        {"a PNG whose text unpacks to 100 MB", "loadimage m $D/bomb.png\n", "", 1,
         "a chunk unpacks to more than 16 MB"},
        {"text named .png", "loadimage m $D/text.png\n", "", 1,
         "cannot read $D/text.png: not a PNG or JPEG file"},
        {"a FIFO named .png", "loadimage m $D/fifo.png\n", "", 1, "it is a FIFO, not a regular file"},
        {"a folder named .png", "loadimage m $D/folder.png\n", "", 1, "it is a folder"},
        {"a device", "loadimage m /dev/zero\n", "", 1, "cannot read /dev/zero: not a regular file"},
        {"a good PNG after all that", "loadimage m $D/good.png\nsave m $D/back.png\necho fine\n", "", 0,
         "fine"},
        // A plug-in that is no plug-in.
        {"loading a PNG as a plug-in", "load $D/good.png\n", "", 1, "$D/good.png"},
        {"loading a FIFO as a plug-in", "load $D/fifo.png\n", "", 1, "not a file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = run_script(with_dir(row.script), std::string("--renderer raster ") + row.options);
        EXPECT_EQ(r.status, row.status) << r.err.substr(0, 2000);
        const std::string want = with_dir(row.line);
        bool found = false;
        for (const auto &lines : {r.out_lines(), r.err_lines()})
            for (const std::string &l : lines) found = found || l.find(want) != std::string::npos;
        EXPECT_TRUE(found) << "wanted a line holding: " << want.substr(0, 200)
                           << "\nstdout: " << r.out.substr(0, 500) << "\nstderr: " << r.err.substr(0, 500);
    }
}

}  // namespace
}  // namespace kov::cli::testing
