#pragma once
// Where the program keeps its two files (the device store and vantor.ini).
//
// A build tree or a portable copy keeps them in "conf" beside the executable,
// as operators of earlier copies expect. An installed copy cannot write beside
// its executable, so it keeps them in the user's configuration folder
// ($XDG_CONFIG_HOME/vantor, by default ~/.config/vantor). "--conf DIR" names
// the folder outright. The choice is a plain function of the facts gathered
// from the system, so every case can be tried without touching real folders.

#include <QString>

// What the choice depends on.
struct TConfDirFacts {
    QString Override;             // the folder given with --conf; empty when none
    QString ExeDir;               // the folder that holds the executable
    bool ExeDirHoldsConf = false; // ExeDir already has a "conf" folder
    bool ExeDirWritable = false;  // a "conf" folder could be made in ExeDir
    bool ExeDirInstalled = false; // ExeDir is the bin/ of an installation (its desktop entry is beside)
    QString XdgConfigHome;        // $XDG_CONFIG_HOME as set; empty or relative means unset
    QString Home;                 // the user's home folder
};

enum class TConfDirSource { CommandLine, BesideExecutable, UserConfig };

struct TConfDirChoice {
    QString Path; // absolute, cleaned
    TConfDirSource Source = TConfDirSource::UserConfig;
};

// Applies the rule: --conf first; then "conf" beside the executable when it is
// there, or could be made there and the executable is not installed (a prefix
// in the home folder, ~/.local, is writable too, yet its bin/ is no place for
// a store); otherwise the user's configuration folder.
[[nodiscard]] TConfDirChoice ChooseConfDir(const TConfDirFacts& facts);

// Gathers the facts for this process (needs a QCoreApplication) and chooses.
[[nodiscard]] TConfDirChoice FindConfDir(const QString& override = {});

// Makes the folder when it is missing: owner-only (0700), since the store
// holds the receivers' passwords; parents are made as any program makes them.
// Returns an empty text on success, otherwise the reason, naming the folder.
[[nodiscard]] QString MakeConfDir(const QString& path);

// Proves that files can be made, written and removed in the folder, the way
// the shut-down writes do. Returns an empty text when they can, otherwise the
// reason, naming the folder.
[[nodiscard]] QString CheckConfDirWritable(const QString& path);
