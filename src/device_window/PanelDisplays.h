#pragma once
// Building blocks of the front-panel display: picture sheets, rectangular
// parts of them, places on an element's canvas, and the elements themselves
// (a frequency read-out and indicators with enumerated states). Each element
// paints onto its own small canvas and copies it onto the image controls it
// is attached to.
//
// The elements are painted, not widgets: on each image control an element
// places a small stand-in widget of its own size at its place, which paints
// nothing and tells assistive technology what the element shows.

#include "Accessibility.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

// An image control: a widget that shows a picture of its own. Others draw on
// the picture (Canvas) and then call PictureChanged to have it shown.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    [[nodiscard]] const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);
    // The picture to draw on; an empty control gets a white picture of its
    // own size first.
    [[nodiscard]] QImage& Canvas();
    void PictureChanged() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
};

// A picture sheet: the pictures of one element, side by side.
class TitSurface {
public:
    TitSurface(int32_t w, int32_t h, int32_t uid) : FUID(uid), FW(w), FH(h) {}

    [[nodiscard]] int32_t UID() const { return FUID; }
    [[nodiscard]] int32_t Width() const { return FW; }
    [[nodiscard]] int32_t Height() const { return FH; }
    [[nodiscard]] const QImage& Surface() const { return FSurface; }

    // Copies the FW x FH rectangle at (x, y) of the source into the sheet.
    void Assign(const QImage& source, int32_t x = 0, int32_t y = 0);
    // Copies a rectangle of the sheet onto a painter's device.
    void Draw(const QRect& source, const QRect& dest, QPainter& canvas) const;

private:
    int32_t FUID;
    int32_t FW;
    int32_t FH;
    QImage FSurface;
};

// A rectangle on sheet SID, known by its ID.
struct TitPart {
    int32_t ID = -1;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t W = 0;
    int32_t H = 0;
    int32_t SID = 0;
};

// A place on an element's canvas where part PID is drawn.
struct TitPosition {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t PID = 0;
};

class TADisplay;

// An element's stand-in on an image control: a transparent child widget at
// the element's place that reads the element's name and text to assistive
// technology. Mouse events pass through to the image.
class TPanelElementProxy : public QWidget {
public:
    TPanelElementProxy(TImage* image, const TADisplay* element);
    void Forget() { FElement = nullptr; }
    void Changed() { FAccessible.Changed(); }
    void SetName(const QString& name) { FAccessible.SetName(name); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TADisplay* FElement;
    TAccessibleDisplay FAccessible;
};

// Where an element's canvas is copied onto an image control.
struct TAreaObject {
    QPointer<TImage> AObject;
    int32_t X = 0;
    int32_t Y = 0;
    // The element's stand-in on that control.
    QPointer<TPanelElementProxy> Proxy;
};

// One display element.
class TADisplay {
public:
    TADisplay(int32_t w, int32_t h);
    virtual ~TADisplay();
    TADisplay(const TADisplay&) = delete;
    TADisplay& operator=(const TADisplay&) = delete;

    [[nodiscard]] bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    [[nodiscard]] int32_t Width() const { return FW; }
    void SetWidth(int32_t v);
    [[nodiscard]] int32_t Height() const { return FH; }
    void SetHeight(int32_t v);

    void AddArea(TImage* control, int32_t x, int32_t y);
    // A sheet whose UID is already present is not added again: the present
    // one is returned.
    TitSurface* AddSurface(std::unique_ptr<TitSurface> sheet);
    TitSurface* AddSurface(int32_t w, int32_t h, int32_t uid);
    TitSurface* AddSurface(const QImage& png, int32_t uid);
    // A part whose ID is already present is not added again.
    void AddPart(const TitPart& part);
    void AddPart(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sid);
    void AddPosition(int32_t x, int32_t y, int32_t pid);

    [[nodiscard]] TitSurface* FindSurface(int32_t uid) const;
    // The part with that ID; a part with ID -1 when there is none.
    [[nodiscard]] TitPart FindPart(int32_t id) const;
    // The place at that index; nullptr when out of range.
    [[nodiscard]] TitPosition* GetPosition(int32_t index);
    [[nodiscard]] int32_t PositionCount() const { return static_cast<int32_t>(FPositions.size()); }

    // Paints the element and copies its canvas onto every area.
    void Invalidate();
    [[nodiscard]] const QImage& Canvas() const { return FCont; }

    // What the element is ("Frequency", "Stereo"), for assistive technology.
    [[nodiscard]] QString AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(const QString& name);
    // What it shows, as assistive technology reads it; empty when it shows
    // nothing that has a name.
    [[nodiscard]] virtual QString AccessibleText() const { return {}; }

protected:
    // Chooses the part of each place, then draws them (DrawPositions).
    virtual void Paint();
    void DrawPositions();
    void DoPaint(const TAreaObject& area);
    // Tells the stand-ins that the accessible text may have changed.
    void AccessibleTextChanged();

private:
    void ResizeCanvas();
    // Gives the stand-ins the element's place, size and enabled state.
    void UpdateProxies();

    QImage FCont;
    bool FEnabled = false;
    int32_t FW;
    int32_t FH;
    std::vector<TAreaObject> FAreas;
    std::vector<std::unique_ptr<TitSurface>> FSurfaces;
    std::vector<TitPart> FParts;
    std::vector<TitPosition> FPositions;
    QColor FBG = Qt::black;
    QString FAccessibleName;
};

// The frequency read-out: five seven-segment digits and a decimal point.
class TFreqDisplay : public TADisplay {
public:
    TFreqDisplay(int32_t w, int32_t h) : TADisplay(w, h) {}

    // In units of 10 kHz (8700 is 87.00 MHz).
    [[nodiscard]] int32_t Freq() const { return FFreq; }
    // Ignored while disabled. Snaps down to the 50 kHz grid and keeps to the
    // band 87.00 ... 108.00 MHz.
    void SetFreq(int32_t f);
    // The frequency as the digits show it, "98.50 MHz".
    [[nodiscard]] QString AccessibleText() const override;

    static constexpr int32_t DecimalPointPart = 11;
    static constexpr int32_t BlankDigitPart = 10;
    static constexpr int32_t GreyOffset = 20;

protected:
    void Paint() override;

private:
    int32_t FFreq = 8700;
};

// An indicator with enumerated states: part Value lit, part Value + Offset grey.
class TEnumDisplay : public TADisplay {
public:
    TEnumDisplay(int32_t w, int32_t h) : TADisplay(w, h) {}

    [[nodiscard]] int32_t Value() const { return FValue; }
    void SetValue(int32_t v);
    [[nodiscard]] int32_t Offset() const { return FOffset; }
    void SetOffset(int32_t v);
    // The text of each state, in state order; a state without one reads empty.
    void SetStateTexts(const QStringList& texts);
    [[nodiscard]] QString AccessibleText() const override;

protected:
    void Paint() override;

private:
    int32_t FValue = 0;
    int32_t FOffset = 0;
    QStringList FStateTexts;
};
