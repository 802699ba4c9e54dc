#pragma once

#include <sys/stat.h>

#include <string>

// Where a file name leads once its symbolic links are followed, for a program
// that then creates, replaces or opens the file by that path.
//
// The links are followed one path component at a time, the way the kernel
// follows them when fs.protected_symlinks is 1, whatever this machine's
// setting: a program run by root in /tmp must not be led by a link that
// another user planted there to a file of root's. These are refused and not
// followed, wherever they lie on the way (the folder part of the name too):
//   - a link in a folder that is sticky and that anyone may write to (/tmp,
//     /var/tmp), when the link belongs neither to the user running the program
//     (the effective user) nor to the folder's owner; dangling links as well,
//     for a dangling link followed would create the file it names;
//   - a link inside a process's folder in /proc (/dev/stdout leads to one):
//     its text names whatever that process holds open (a log, a terminal, a
//     pipe), never a file to be written;
//   - more than 40 links in all, as the kernel allows (ELOOP).
// Links in any other folder, and links the user made, are followed; a dangling
// one leads to the file it names, which does not exist yet.
//
// The walk looks at each component when it comes to it: it answers for the
// file system as it was then, as every check by path does.
struct FollowedPath
{
    enum class Problem
    {
        None,
        NoName,            // the name given is empty
        NoSuchFolder,      // a folder on the way is missing or is not a folder ("data/" with no data folder)
        ProcessDescriptor, // a link inside a process's folder in /proc
        PlantedLink,       // a link another user made in a sticky folder anyone may write to
        SystemError,       // error says which: ELOOP, EACCES, ENAMETOOLONG, ...
    };

    // Absolute, without links, "." or ".."; set only when problem is None.
    std::string path;
    // Whether something (of any kind: file, folder, device) is at path.
    bool exists = false;
    // lstat of path, where something is there.
    struct stat status = {};

    Problem problem = Problem::None;
    int error = 0;    // the errno of a SystemError
    std::string link; // the absolute path of the link refused (PlantedLink, ProcessDescriptor)
    // Why the name cannot be followed, for a person, naming the file as given: "settings.ini: no such
    // folder", "settings.ini is a link that another user made in a folder anyone may write to; it is not
    // followed". Empty when followed.
    std::string message;

    bool Followed() const { return problem == Problem::None; }
};

// Follows `given`; a relative name starts from the current folder.
FollowedPath FollowPath(const std::string& given);
