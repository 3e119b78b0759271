/*
 * Keeps the Min/Avg/Max texts of a value label and builds the pop-up that shows them only when it
 * is first needed. The on-demand balloon gets two things: a function that finds the control's
 * top-level window, and SetUp, which makes the three labels from the texts stored at that moment.
 * SetValue always stores the texts but writes them into the labels only once the balloon exists.
 * Values set earlier therefore appear at the first showing.
 */
#include "ValueBalloon.h"

#include "ReadableColours.h"
#include "lang.h"

#include <QLabel>

// Until SetValue runs, the stored texts are the bare captions.
TValueBalloon::TValueBalloon(const QString& Title, QWidget* Control)
    : FTitle(Title), FControl(Control), FMinText(lang::tr("Min:")), FAvgText(lang::tr("Avg:")),
      FMaxText(lang::tr("Max:")),
      Fbln([this]() -> QWidget* { return FControl ? FControl->window() : nullptr; },
           [this](TBalloon& b) { SetUp(b); }) {}

TValueBalloon::~TValueBalloon() = default;

void TValueBalloon::SetUp(TBalloon& Balloon) {
    FlbMin = new QLabel(FMinText);
    FlbCur = new QLabel(FAvgText);
    FlbMax = new QLabel(FMaxText);
    Balloon.SetAlignControl(FControl);
    Balloon.SetAlignH(blnCenter);
    Balloon.SetAlignV(blnBottom);
    Balloon.SetCaption(FTitle);
    Balloon.LoadIcon(QStringLiteral(":/INFO"));
    Balloon.SetHideNoFocus(false);
    // Red and blue that read on the balloon's body.
    const QColor body = Balloon.palette().color(QPalette::Window);
    QPalette red = Balloon.palette();
    red.setColor(QPalette::WindowText, ReadableAccent(QColor(0xFF, 0, 0), QColor(0xFF, 0x8C, 0x8C), body));
    FlbMin->setPalette(red);
    QPalette blue = Balloon.palette();
    blue.setColor(QPalette::WindowText, ReadableAccent(QColor(0, 0, 0xFF), QColor(0x8C, 0xB4, 0xFF), body));
    FlbMax->setPalette(blue);
    // Every label gets the same minimum width, measured on a sample caption and value, so the
    // three line up.
    for (QLabel* l : {FlbMin, FlbCur, FlbMax}) {
        // Wide enough for a caption and a value, in the balloon's font.
        l->setMinimumWidth(
            l->fontMetrics().horizontalAdvance(lang::tr("Avg:") + QStringLiteral(" -000.00 dBuV")));
        Balloon.Adopt(l);
    }
}

void TValueBalloon::SetValue(const QString& Min, const QString& Avg, const QString& Max) {
    FMinText = lang::tr("Min:") + QLatin1Char(' ') + Min;
    FAvgText = lang::tr("Avg:") + QLatin1Char(' ') + Avg;
    FMaxText = lang::tr("Max:") + QLatin1Char(' ') + Max;
    // The labels exist only after SetUp has run, so before that only the stored texts change.
    if (Made()) {
        FlbMin->setText(FMinText);
        FlbCur->setText(FAvgText);
        FlbMax->setText(FMaxText);
    }
}

void TValueBalloon::Show() {
    // Get makes the balloon on first use, which runs SetUp before it is shown.
    Fbln.Get()->ShowBalloon();
}

void TValueBalloon::Hide() {
    Fbln.Hide();
}
