#pragma once
// A small button that shows one colour: the swatch the settings dialog
// offers for every trace and chart colour.
//
// The button keeps the colour it shows, so reading it back never depends on
// how the toolkit scaled or converted the painted picture. Assistive
// technology reads the swatch's name (what it colours) and the colour as
// "#RRGGBB" in its description.

#include <QColor>
#include <QToolButton>

class TColorSwatch : public QToolButton {
    Q_OBJECT
public:
    // `Caption` names what the colour is for ("Background", "MPX Pos").
    explicit TColorSwatch(const QString& Caption, QWidget* Parent = nullptr);

    [[nodiscard]] QColor Colour() const { return FColour; }
    // Paints the swatch: the colour, inset 4 pixels from every edge.
    void SetColour(const QColor& Colour);

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Paint();
    QColor FColour = Qt::black;
};
