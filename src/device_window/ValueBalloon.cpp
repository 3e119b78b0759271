#include "ValueBalloon.h"

#include "lang.h"

#include <QLabel>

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
    QPalette red = FlbMin->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    FlbMin->setPalette(red);
    QPalette blue = FlbMax->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    FlbMax->setPalette(blue);
    for (QLabel* l : {FlbMin, FlbCur, FlbMax}) {
        l->setMinimumWidth(110);
        Balloon.Adopt(l);
    }
}

void TValueBalloon::SetValue(const QString& Min, const QString& Avg, const QString& Max) {
    FMinText = lang::tr("Min:") + QLatin1Char(' ') + Min;
    FAvgText = lang::tr("Avg:") + QLatin1Char(' ') + Avg;
    FMaxText = lang::tr("Max:") + QLatin1Char(' ') + Max;
    if (Made()) {
        FlbMin->setText(FMinText);
        FlbCur->setText(FAvgText);
        FlbMax->setText(FMaxText);
    }
}

void TValueBalloon::Show() {
    Fbln.Get()->ShowBalloon();
}

void TValueBalloon::Hide() {
    Fbln.Hide();
}
