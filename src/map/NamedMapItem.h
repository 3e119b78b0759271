#pragma once
// The marker of one receiver: a 20 x 20 square whose centre shows the colour
// of the receiver's connection state and blinks white with the map's flash,
// a ring around the centre while the receiver has an alarm, an optional
// label with the receiver's name hanging to the lower right, and a small key
// in the corner while the marker is locked.
//
// The ring leaves the centre to the link: a streaming receiver with a weak
// carrier stays green inside its ring, one whose link is gone stays red. The
// ring says the alarm by its shape as well as its colour, so it reads in
// monochrome too: a single ring, a double ring, and dashed once the
// operator has acknowledged it.

#include "MapItem.h"

#include "DeviceConfig.h"

#include <QFont>
#include <QImage>
#include <QString>

// Colours of the marker's centre.
inline constexpr TColor MARKER_AQUA = RGBToTColor(0x00FFFF);
inline constexpr TColor MARKER_LIME = RGBToTColor(0x00FF00);
inline constexpr TColor MARKER_RED = RGBToTColor(0xFF0000);
// Colours of the picture (#AARRGGBB).
inline constexpr QRgb MARKER_LABEL_ACTIVE = 0xFF99FFFF;   // light cyan
inline constexpr QRgb MARKER_LABEL_INACTIVE = 0xFFFFFF99; // light yellow
inline constexpr QRgb MARKER_KEY_BODY = 0xFFFF0000;
inline constexpr QRgb MARKER_KEY_BIT = 0xFFFFFF00;

// The ring of an alarm around the marker's centre: a single ring (2 pixels
// wide, a pixel of white either side) or a double ring (two 1-pixel rings,
// the outer one against the frame), both within the square's white margin.
enum class TMarkerRing { None, Single, Double };

// The key sign: 5 x 9 pixels, red with a small yellow key. One shared picture.
[[nodiscard]] const QImage& MapKeySign();

class TNamedMapItem : public TMapItem {
public:
    // Empty name, colour 0 (black), not shown, flags and position zero.
    TNamedMapItem() = default;

    [[nodiscard]] int GetWidth() const override { return 20; }
    [[nodiscard]] int GetHeight() const override { return 20; }

    // Fill colour of the marker's centre.
    [[nodiscard]] TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // The label text, the receiver's name.
    [[nodiscard]] const QString& Name() const { return FName; }
    void SetName(const QString& Value);
    [[nodiscard]] bool ShowName() const { return FShowName; }
    void SetShowName(bool Value);
    // The connection state in words, for assistive technology; not drawn.
    [[nodiscard]] const QString& StatusText() const { return FStatusText; }
    void SetStatusText(const QString& Value);

    // The receiver's alarm: while Text is not empty a ring of Ring's shape in
    // Color surrounds the centre (dashed when Acknowledged), and assistive
    // technology hears Text after the state. An empty Text: no alarm, no
    // ring, whatever the other arguments.
    void SetAlarm(TColor Color, const QString& Text, TMarkerRing Ring = TMarkerRing::Single,
                  bool Acknowledged = false);
    [[nodiscard]] const QString& AlarmText() const { return FAlarmText; }
    // The ring drawn now: None while there is no alarm.
    [[nodiscard]] TMarkerRing AlarmRing() const { return FAlarmRing; }
    [[nodiscard]] TColor AlarmColor() const { return FAlarmColor; }
    [[nodiscard]] bool AlarmAcknowledged() const { return FAlarmAcknowledged; }

    void PaintOn(QImage& Bitmap, bool Flash) const override;

    [[nodiscard]] QString AccessibleName() const override { return FName; }
    [[nodiscard]] QString AccessibleDescription() const override;

    // The font of every marker's label.
    [[nodiscard]] static QFont LabelFont();
    static void SetLabelFont(const QFont& Font);
    // Forgets the pictures kept for markers that look alike.
    static void ClearPictureCache();

private:
    // Paints the picture; PaintOn takes it from the pictures of markers that
    // look the same when there is one.
    void Paint(QImage& Bitmap, bool Flash, const QFont& font) const;

    TColor FColor = 0;
    QString FName;
    bool FShowName = false;
    QString FStatusText;
    TColor FAlarmColor = 0;
    QString FAlarmText;
    TMarkerRing FAlarmRing = TMarkerRing::None;
    bool FAlarmAcknowledged = false;
};
