// Packing a bare project by its references: every file the project text names (pictures of the
// slide objects, backgrounds, the logo, music and slide sounds, videos, button themes and
// navigation-bar skins) is found in the project's folder through the disk-name resolver and
// stored under exactly the name the project uses.
//
// A project folder is as untrusted as a package: a name that leaves the folder (a ".." part, an
// absolute path elsewhere, a link pointing out) or names no regular file is reported, never
// packed.
#pragma once

#include <string>
#include <vector>

namespace vix {

struct TPackRef {
    std::string name;  // as the project writes it (UTF-8)
    std::string kind;  // the reference kind's name
    std::string path;  // the file found (empty for a problem)
    std::string why;   // for a problem: why it is not packed
};

struct TProjectPackPlan {
    std::string projectPath;      // the project file itself
    std::vector<TPackRef> files;  // to pack, in name order, one per name (letter case aside)
    std::vector<TPackRef> problems;  // missing, or refused
    std::vector<std::string> warnings;  // references that stay on disk by the project's wish
};

// Reads the project and plans the package; an unreadable project raises std::runtime_error.
TProjectPackPlan PlanProjectPackage(const std::string& projectFile);

// The names of the reference kinds, in the order they are collected.
std::vector<std::string> ReferenceKindNames();

// Stored for names whose data is compressed already (JPEG, Ogg, MP3, video), else deflated.
bool StoreUncompressed(const std::string& name);

}  // namespace vix
