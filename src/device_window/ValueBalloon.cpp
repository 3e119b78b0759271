#include "ValueBalloon.h"

#include "lang.h"

#include <QLabel>

TValueBalloon::TValueBalloon(const QString& Title, QWidget* Control)
    : Fbln(new TBalloon(Control->window())), FlbMin(new QLabel), FlbCur(new QLabel), FlbMax(new QLabel) {
    Fbln->SetAlignControl(Control);
    Fbln->SetAlignH(blnCenter);
    Fbln->SetAlignV(blnBottom);
    Fbln->SetCaption(Title);
    Fbln->LoadIcon(QStringLiteral(":/INFO"));
    Fbln->SetHideNoFocus(false);
    FlbMin->setText(lang::tr("Min:"));
    FlbCur->setText(lang::tr("Avg:"));
    FlbMax->setText(lang::tr("Max:"));
    QPalette red = FlbMin->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    FlbMin->setPalette(red);
    QPalette blue = FlbMax->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    FlbMax->setPalette(blue);
    for (QLabel* l : {FlbMin, FlbCur, FlbMax}) {
        l->setMinimumWidth(110);
        Fbln->Adopt(l);
    }
}

TValueBalloon::~TValueBalloon() {
    delete Fbln;
}

void TValueBalloon::SetValue(const QString& Min, const QString& Avg, const QString& Max) {
    FlbMin->setText(lang::tr("Min:") + QLatin1Char(' ') + Min);
    FlbCur->setText(lang::tr("Avg:") + QLatin1Char(' ') + Avg);
    FlbMax->setText(lang::tr("Max:") + QLatin1Char(' ') + Max);
}

void TValueBalloon::Show() {
    Fbln->ShowBalloon();
}

void TValueBalloon::Hide() {
    Fbln->hide();
}

QString TValueBalloon::MinText() const {
    return FlbMin->text();
}
QString TValueBalloon::AvgText() const {
    return FlbCur->text();
}
QString TValueBalloon::MaxText() const {
    return FlbMax->text();
}
