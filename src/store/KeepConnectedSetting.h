#pragma once
// The "Keep connected" setting of each device, kept in the application
// configuration file (vantor.ini) in a section of its own: one key per
// device, its store ID, set to 1. The device's stored record has no room
// for it and keeps its layout.
//
// The section is written at once when the operator changes it, keeping
// every other section of the file as it is; the shut-down write of the
// configuration (AppConfigFile.h) keeps this section in turn.
//
// The file is outside input: a key that is not a device ID, a value that is
// not a number, and keys beyond the store's device count are ignored.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <set>

constexpr char KEEP_CONNECTED_SECTION[] = "KeepConnected";

// The IDs of the devices kept connected, from INI text.
[[nodiscard]] std::set<uint32_t> ReadKeepConnectedIds(const QByteArray& IniText);
// INI text with the device's key set (On) or removed; everything else as it
// is. The section goes when its last key does.
[[nodiscard]] QByteArray MergeKeepConnected(const QByteArray& Existing, uint32_t ID, bool On);

// The same over the file in ConfDir. A missing file is no error; otherwise
// an empty text on success, else the reason.
[[nodiscard]] QString ReadKeepConnected(const QString& ConfDir, std::set<uint32_t>& IDs);
[[nodiscard]] QString WriteKeepConnected(const QString& ConfDir, uint32_t ID, bool On);
