#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "capture_test_support.hpp"
#include "video_module_place.hpp"
#include "video_writer.hpp"

namespace loader::capture {
namespace {

namespace fs = std::filesystem;
using testing::scratch_directory;

TEST(VideoModulePlace, TheBuildTreesProgramItsBuildTreeAnyOtherItsInstall) {
    const video_module_places places{"/home/a/build/loader-capture", "/home/a/build/lib/x86_64-linux-gnu/efhc-loaders",
                                     "../lib/x86_64-linux-gnu/efhc-loaders"};
    struct place_case {
        const char* program;
        std::optional<fs::path> module;
    };
    const place_case cases[] = {
        // Never the installed layout next to a build folder: /home/a/lib would be the folder above it.
        {"/home/a/build/loader-capture", "/home/a/build/lib/x86_64-linux-gnu/efhc-loaders/loader-capture-video.so"},
        {"/home/a/build/./loader-capture", "/home/a/build/lib/x86_64-linux-gnu/efhc-loaders/loader-capture-video.so"},
        {"/usr/bin/loader-capture", "/usr/lib/x86_64-linux-gnu/efhc-loaders/loader-capture-video.so"},
        {"/opt/x/bin/loader-capture", "/opt/x/lib/x86_64-linux-gnu/efhc-loaders/loader-capture-video.so"},
        {"", std::nullopt},                // /proc/self/exe unreadable: not the current folder
        {"loader-capture", std::nullopt},  // nor anything relative to it
    };
    for (const place_case& c : cases) EXPECT_EQ(video_module_for(c.program, places), c.module) << c.program;
    // The installed program knows no build tree: wherever it is, it looks beside itself.
    EXPECT_EQ(video_module_for("/home/a/build/loader-capture", {{}, {}, places.installed_from_bin}),
              fs::path("/home/a/lib/x86_64-linux-gnu/efhc-loaders/loader-capture-video.so"));
}

// A module and the folders above it, owned and opened up in each case's way; root runs the
// tests, so another user's files are made with chown.
TEST(VideoModulePlace, OnlyAModuleNobodyElseCouldHavePutThereIsTrusted) {
    constexpr uid_t someone = 4321;
    struct trust_case {
        const char* what;
        std::function<void(const fs::path& top, const fs::path& folder, const fs::path& module)> arrange;
        bool trusted;
        const char* why_not_has;
    };
    const trust_case cases[] = {
        {"ours, closed", [](auto&, auto&, auto&) {}, true, ""},
        {"the module writable by its group",
         [](auto&, auto&, const fs::path& m) { ::chmod(m.c_str(), 0664); }, false, "can be written by others"},
        {"the module writable by all", [](auto&, auto&, const fs::path& m) { ::chmod(m.c_str(), 0646); }, false,
         "can be written by others"},
        {"the module someone else's", [](auto&, auto&, const fs::path& m) { (void)::chown(m.c_str(), someone, 0); },
         false, "belongs to user 4321"},
        {"its folder someone else's", [](auto&, const fs::path& f, auto&) { (void)::chown(f.c_str(), someone, 0); },
         false, "belongs to user 4321"},
        {"its folder open to all", [](auto&, const fs::path& f, auto&) { ::chmod(f.c_str(), 0777); }, false,
         "can be written by others"},
        {"its folder open and sticky", [](auto&, const fs::path& f, auto&) { ::chmod(f.c_str(), 01777); }, false,
         "can be written by others"},
        {"a folder higher up open and sticky, as /tmp",
         [](const fs::path& t, auto&, auto&) { ::chmod(t.c_str(), 01777); }, true, ""},
        {"a folder higher up open, not sticky", [](const fs::path& t, auto&, auto&) { ::chmod(t.c_str(), 0777); },
         false, "can be written by others"},
        {"reached through a link in an open folder",
         [](const fs::path& t, const fs::path& f, auto&) {
             fs::create_directories(t / "open");
             ::chmod((t / "open").c_str(), 0777);
             fs::create_directory_symlink(f, t / "open/link");
         },
         false, "can be written by others"},
        // inst/lib -> v/l2 -> lib: the folder and the link met on the way are someone else's, who can
        // point the link anywhere between the check and the load.
        {"reached through someone else's link in their folder",
         [](const fs::path& t, auto&, auto&) {
             fs::create_directories(t / "v");
             fs::create_directory_symlink("../lib", t / "v/l2");
             fs::create_directories(t / "inst");
             fs::create_directory_symlink("../v/l2", t / "inst/lib");
             (void)::chown((t / "v").c_str(), someone, 0);
             (void)::lchown((t / "v/l2").c_str(), someone, 0);
         },
         false, "belongs to user 4321"},
        {"reached through someone else's link in our folder",
         [](const fs::path& t, auto&, auto&) {
             fs::create_directories(t / "v");
             fs::create_directory_symlink("../lib", t / "v/l2");
             fs::create_directories(t / "inst");
             fs::create_directory_symlink("../v/l2", t / "inst/lib");
             (void)::lchown((t / "v/l2").c_str(), someone, 0);
         },
         false, "belongs to user 4321"},
        {"links in a loop on the way",
         [](const fs::path& t, auto&, auto&) {
             fs::create_directories(t / "inst");
             fs::create_directory_symlink("../inst/lib", t / "inst/lib");
         },
         false, "Too many levels of symbolic links"},
        {"the module a link to a file of ours beside it",
         [](auto&, const fs::path& f, const fs::path& m) {
             fs::rename(m, f / "real.so");
             fs::create_symlink("real.so", m);
         },
         true, ""},
        {"reached through our links in our folders",
         [](const fs::path& t, auto&, auto&) {
             fs::create_directories(t / "v");
             fs::create_directory_symlink("../lib", t / "v/l2");
             fs::create_directories(t / "inst");
             fs::create_directory_symlink("../v/l2", t / "inst/lib");
         },
         true, ""},
    };
    for (const trust_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory dir("module-trust");
        const fs::path top = dir.path() / "top", folder = top / "lib/efhc-loaders", module = folder / "m.so";
        fs::create_directories(folder);
        std::ofstream(module) << "module";
        for (const fs::path& p : {top, top / "lib", folder}) ::chmod(p.c_str(), 0755);
        ::chmod(module.c_str(), 0644);
        c.arrange(top, folder, module);
        fs::path named = module;
        if (fs::exists(top / "open/link")) named = top / "open/link/m.so";
        if (fs::is_symlink(top / "inst/lib")) named = top / "inst/lib/efhc-loaders/m.so";
        const checked_video_module checked = open_video_module(named, ::geteuid());
        const std::string& why_not = checked.why_not;
        EXPECT_EQ(checked.result, c.trusted ? module_check::trusted : module_check::refused) << why_not;
        EXPECT_EQ(checked.fd >= 0, c.trusted);
        // What was checked is what is loaded: the descriptor is the module's own file.
        struct stat opened {}, named_st {};
        if (checked.fd >= 0) {
            EXPECT_EQ(::fstat(checked.fd, &opened), 0);
            EXPECT_EQ(::stat(module.c_str(), &named_st), 0);
            EXPECT_EQ(opened.st_ino, named_st.st_ino);
            ::close(checked.fd);
        }
        EXPECT_NE(why_not.find(c.why_not_has), std::string::npos) << why_not;
        ::chmod(top.c_str(), 0755);
    }
}

}  // namespace
}  // namespace loader::capture
