#pragma once
// Names and texts that reach a terminal or a log line: a device or group name is
// typed by whoever edits the store, and RDS text comes from the air. Written as
// they stand, a line end in one forges a log line of its own, and an escape
// sequence retitles the terminal or hides what follows. PrintableText keeps
// every printable character and spells the rest as C-style escapes.

#include <QString>
#include <QStringView>

// Control characters (C0, DEL, C1) and the bidirectional overrides and isolates
// become "\n", "\r", "\t", "\e" or "\xHH" / "\u{HHHH}"; a backslash becomes "\\"
// so that an escape in the output always means an escaped character.
[[nodiscard]] QString PrintableText(QStringView text);
