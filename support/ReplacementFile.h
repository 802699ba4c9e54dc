#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

struct stat;

// Replaces one file so that whatever happens on the way (a full disk, a
// failed write, Ctrl-C, a power cut: vehicle computers lose power by design)
// the old file stays as it was until the new one is complete and in place.
// The new content goes to a file of its own, created exclusively under a
// unique name beside the real target, so that nothing planted under a
// predictable name is ever written through, taken over or removed.
//
// While a new file exists and is not in place, the signals whose default ends
// the program and that a person or the system sends (SIGHUP, SIGINT, SIGQUIT,
// SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2) remove it before they end the
// program (only where their disposition is the default: a handler or SIG_IGN
// of the program's own is left alone).
//
// Not safe to share between threads; different objects may be used on
// different threads.
class ReplacementFile
{
public:
    // Prepares the replacement of `target`. Symbolic links are followed to the file they
    // finally name (a dangling link: the file it names is created), as FollowPath follows them: a
    // link that another user made in a sticky folder anyone may write to (/tmp) is refused, not
    // followed, wherever it lies on the way, and so is a link to a process's descriptor.
    // Refused when that file exists and is not a regular file, has other hard links, or may not be
    // written by this user (no write permission for this user, or no write bit at all: root does not
    // overwrite a 0444 file); or when its folder does not exist or cannot be written. Otherwise a new
    // file is created exclusively, with a unique name, in the real target's folder.
    // An existing file's owner, group, mode, ACL and extended attributes are kept; when this user
    // cannot give them to a new file (another user's file, a group this user is not in, an attribute
    // only root may set), it is refused here, before anything else happens. Extended attributes that
    // only root may even see (trusted.*) are beyond any other user's sight, and so beyond keeping.
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile(); // removes the new file unless committed; removes nothing else, ever
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // True while the new file takes bytes: prepared, nothing failed yet, not committed.
    bool IsOpen() const;
    // Why the file could not be prepared, written or put in place, for a person: names the file and
    // says why in plain words ("settings.ini is a directory", "settings.ini is read-only",
    // "settings.ini: no such folder", "settings.ini: No space left on device"). Empty while all is well.
    const std::string& Problem() const;

    // False (and Problem set) on failure; later calls keep failing.
    bool Write(std::string_view bytes);
    // Gives the new file the old file's owner and group, mode, ACL and extended attributes as they are
    // now (a new target gets 0666 & ~umask and the folder's default ACL, as fopen would give it),
    // syncs it, renames it over the real target, then syncs the folder so that the new name survives
    // a power cut. False with Problem set on any failure (one of those that cannot be kept too), and
    // then the old file is exactly as it was; the one exception is a failure of the folder's sync,
    // after which the new content is in place but may not survive a power cut.
    bool Commit();

    // As Commit, but puts the new file in place only while the real target does not exist, never
    // over a file another program made in the meantime: for a file that nobody may ever find empty or
    // short, even while several programs create it at once. When the target appeared first, false
    // with TargetAppeared() true, and the target is left as that program made it.
    bool CommitAsNew();
    bool TargetAppeared() const { return m_targetAppeared; }

private:
    bool Refuse(const std::string& why);
    bool FailWith(int error);
    bool ResolveTarget(struct stat& found);
    bool CheckExistingTarget(const struct stat& found);
    bool OpenOldFile(const struct stat& found);
    bool CreateNewFile();
    bool KeepOldAttributes();
    void CloseOldFile();
    bool PrepareCommit();
    bool SyncFolder();
    void RemoveNewFile();

    std::string m_target;     // as given, for messages
    std::string m_realTarget; // absolute, links followed
    std::string m_folder;     // absolute, the real target's
    std::string m_newFile;    // absolute
    bool m_targetExists = false;
    int m_oldFd = -1; // the old file, for what of it a new file keeps
    int m_fd = -1;    // the new file
    int m_slot = -1;  // in the registry of files that a signal removes
    bool m_failed = false;
    bool m_committed = false;
    bool m_targetAppeared = false;
    std::string m_problem;
};
