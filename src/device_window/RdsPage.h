#pragma once
// "RDS": what the receiver decodes of the station's RDS data: identity,
// radio text, flags, clock time, alternative frequencies and the group
// detector.
#include "RdsDecode.h"
#include "TwoStateIndicator.h"

#include <QWidget>

#include <array>

class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;

class TRdsPage : public QWidget {
    Q_OBJECT
public:
    explicit TRdsPage(QWidget* Parent = nullptr);
    void Show(const TRdsTexts& Texts);

private:
    // The rows of the page, top to bottom.
    QLayout* BuildIdentity();
    QLayout* BuildRadioText();
    QLayout* BuildFlags();
    QLayout* BuildClockTime();
    QLayout* BuildLowerPart();

    QLineEdit* FPSField = nullptr;
    QLabel* FPICaption = nullptr;
    QLineEdit* FPIField = nullptr;
    QLineEdit* FPTYField = nullptr;
    QLineEdit* FMSField = nullptr;
    QLineEdit* FRadioTextA = nullptr;
    QLineEdit* FRadioTextB = nullptr;
    QLineEdit* FTPField = nullptr;
    QLineEdit* FTAField = nullptr;
    QLineEdit* FEONField = nullptr;
    QLineEdit* FDIField = nullptr;
    QLabel* FDIText = nullptr;
    QLineEdit* FDayField = nullptr;
    QLineEdit* FMonthField = nullptr;
    QLineEdit* FYearField = nullptr;
    QLineEdit* FWeekdayField = nullptr;
    QLineEdit* FHourField = nullptr;
    QLineEdit* FMinuteField = nullptr;
    QLineEdit* FOffsetField = nullptr;
    QLabel* FAFTotal = nullptr;
    QLabel* FAFMethod = nullptr;
    QPlainTextEdit* FAFList = nullptr;
    QLabel* FBERLabel = nullptr;
    std::array<TDualImage1*, 16> FGroupsA{};
    std::array<TDualImage1*, 16> FGroupsB{};
};
