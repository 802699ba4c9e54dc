#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Who holds the advisory lock (flock) on a file, as the kernel lists the
// locks in /proc/locks: "quorrelctl, process 1234", or empty when no holder is
// listed (none, or one this program may not see).
std::string LockHolder(dev_t device, ino_t inode);

// The same, read from the text of /proc/locks given; the name of a process
// from `commandOf` (its /proc/PID/comm).
std::string LockHolderIn(std::string_view locks, dev_t device, ino_t inode, std::string (*commandOf)(long pid));
