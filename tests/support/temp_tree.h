// Test helpers on the real file system: a scratch directory tree that removes itself,
// environment settings and a working directory that are put back at the end of a
// scope, and a fake DMAUD.EXE that records every run.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A fresh directory under /tmp (its real path, no symlinks), removed with everything in
// it when the object goes. Relative names below are taken inside the tree; parent
// directories are made as needed.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's absolute host path.
    const std::string& root() const { return root_; }
    // The absolute host path of a name inside the tree ("" gives the root).
    std::string path(const std::string& relative) const;

    // Writes the bytes as the whole file; returns false when that failed.
    bool write_file(const std::string& relative, const std::string& bytes) const;
    // The file's bytes, or "" when it cannot be read.
    std::string read_file(const std::string& relative) const;
    // Makes the directory and its parents; returns false when that failed.
    bool make_dir(const std::string& relative) const;
    // True when a file or directory of exactly that host name exists.
    bool exists(const std::string& relative) const;
    // The names in a directory of the tree, sorted; empty when it cannot be read.
    std::vector<std::string> list(const std::string& relative) const;
    // Writes an executable /bin/sh script with this body (no "#!" line needed).
    bool write_script(const std::string& relative, const std::string& body) const;
    // Changes the working directory into `relative`, then as enter_deep_below_here.
    bool enter_deep(const std::string& relative) const;

private:
    std::string root_;
};

// Changes the working directory into a directory below it deeper than the longest name
// the system gives back (PATH_MAX), made on the way where missing: getcwd fails there.
// Returns false when that failed part way.
bool enter_deep_below_here();
constexpr int DEEP_LEVELS = 24;
constexpr int DEEP_PART_LENGTH = 200;

// Environment changes that last for the object's life; old values (or their absence)
// come back in reverse order when it goes.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Leaves exactly the listed drives mapped: every WAVEWAD_DRIVE_A..Z is set empty (an
    // empty setting unmaps a drive, C: and Z: included), the listed ones get their host
    // directory, and WAVEWAD_CURRENT_DRIVE and DOOMWADDIR (which may map a drive of its
    // own) are removed. Call dos_init() afterwards.
    void map_drives(const std::vector<std::pair<char, std::string>>& drives);

private:
    struct Saved {
        std::string name;
        bool was_set;
        std::string value;
    };
    void remember(const std::string& name);
    std::vector<Saved> saved_;
};

// Changes the process's working directory for the object's life.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& host_dir);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
    // False when the change into host_dir failed.
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// How the fake converter ends a run.
struct FakeConverterBehaviour {
    int exit_code = 0;  // exit status of a failing run
    int signal = 0;     // when non-zero, a failing run kills itself with this signal
    int fail_slot = 0;  // when non-zero, only the run whose first argument is this slot
                        // fails and every other run exits 0; when 0, every run fails
                        // the way exit_code/signal say (exit_code 0 = every run succeeds)
};

// Writes an executable /bin/sh script at script_path (a host path) that appends one
// line "WORKING_DIR|ARG1 ARG2 ..." to log_path (WORKING_DIR is the physical working
// directory, the arguments joined by single blanks) and then ends as told. Returns
// false when the script could not be written.
bool write_fake_converter(const std::string& script_path, const std::string& log_path,
                          const FakeConverterBehaviour& behaviour = {});

// The lines of a log written by the fake converter, in order; empty when there is none.
std::vector<std::string> read_log(const std::string& log_path);
