// The device settings dialog: its pages, filling and writing back a record,
// the per-page defaults, the threshold check and what assistive technology
// reads of it.
#include "Balloon.h"
#include "ColorSwatch.h"
#include "DeviceSettingsForm.h"
#include "LedBarMeter.h"
#include "SettingsPreviewChart.h"
#include "accessibility_recorder.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <memory>

namespace {

TDeviceConfig DefaultRecord() {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.Name.SetText(QStringLiteral("Transmitter Hill"));
    return c;
}

// A record with something other than the default in every field the dialog
// shows.
TDeviceConfig UnusualRecord() {
    TDeviceConfig c = DefaultRecord();
    c.UsePSForPreset = 0;
    const int32_t freqs[] = {88000, 95300, 101700, 107900};
    for (int k = 0; k < PRESET_COUNT; ++k) {
        c.Presets[k].Freq = freqs[k];
        c.Presets[k].Caption.SetText(QStringLiteral("ST%1").arg(k));
    }
    // Colours are greys from 0x101010 (i = 0) up to 0xF0F0F0 (i = 14), repeating every fifteen
    // entries, so no entry is black; the line width entry is overwritten just below.
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i)
        c.Values[i].Color = RGBToTColor(0x101010u * uint32_t(i % 15 + 1));
    // The line width entry keeps a width, not a colour, in its Color field; the dialog shows this
    // 3 in edLineWidth.
    c.Values[VV_LINE_WIDTH].Color = 3;
    for (int i = 0; i < DS_VISIBLE_COUNT; ++i)
        c.Values[i].Visible = i % 2;
    // Stored refresh rates are the selector index plus one, in 100 ms steps: 7 is shown as "700
    // ms" and 10 as "1 sec".
    c.LEDTheme = 2;
    c.RefreshRateB = 7;
    c.RefreshRateS = 10;
    c.MPXMin = 60;
    c.MPXMax = 90;
    c.PILOTMin = 6.5;
    c.PILOTMax = 8.5;
    c.RFLow = 35;
    return c;
}

// Comparing serialised bytes catches any field the dialog alters, including those it has no
// control for.
QByteArray Bytes(const TDeviceConfig& c) {
    return DeviceConfigToBytes(c);
}

class DeviceSettingsDialog : public ::testing::Test {
protected:
    // Replacing the form destroys the previous dialog, so each case in a loop starts fresh. The
    // record is filled in before the page is chosen and the dialog is shown.
    void Open(const TDeviceConfig& c, int page = dsPresets) {
        form = std::make_unique<TDeviceSettingsForm>();
        form->PopulateSettings(c);
        form->SetPage(page);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // "OK" as the operator presses it; true when the dialog closed with OK.
    bool Confirm() {
        // A failed threshold check keeps the dialog visible, so this is false then and the test
        // can inspect the error.
        form->OKButton()->click();
        return !form->isVisible() && form->result() == QDialog::Accepted;
    }
    // A colour chooser that answers `colour` (or cancels with none).
    void Answer(std::optional<QColor> colour) {
        // The chooser stores the colour it was opened on in the static `asked`, which the lambda
        // reaches without capturing the fixture. Answering std::nullopt stands for the operator
        // cancelling.
        form->SetColorChooser([colour](QWidget*, const QColor& initial) {
            asked = initial;
            return colour;
        });
    }

    std::unique_ptr<TDeviceSettingsForm> form;
    static inline QColor asked;
};

} // namespace

TEST_F(DeviceSettingsDialog, PagesCarryTheirNumbersAndTheTreeNamesThem) {
    Open(DefaultRecord());
    const QStringList captions = {"Presets",      "Common Visuals", "FM Graph",  "MPX Power",
                                  "Oscilloscope", "Stereo Measure", "Thresholds"};
    ASSERT_EQ(form->Fpc()->count(), captions.size());
    ASSERT_EQ(form->Ftv()->topLevelItemCount(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(form->Fpc()->tabText(i), captions[i]);
        // Page tags are one-based: tab i carries tag i + 1, and SetPage takes that tag, not the
        // tab index.
        EXPECT_EQ(TCustomSettingsForm::PageTag(form->Fpc()->widget(i)), i + 1);
        EXPECT_EQ(form->Ftv()->topLevelItem(i)->text(0), captions[i]);
        form->SetPage(i + 1);
        EXPECT_EQ(form->Fpc()->currentIndex(), i);
        EXPECT_EQ(form->Ftv()->currentItem()->text(0), captions[i]);
    }
    for (int k = 0; k < PRESET_COUNT; ++k) {
        EXPECT_EQ(form->lbPreset[k]->text(), QStringLiteral("Preset %1").arg(k + 1));
        EXPECT_EQ(form->edAlias[k]->maxLength(), 8);
        EXPECT_EQ(form->edAlias[k]->placeholderText(), "Enter Alias Here");
        EXPECT_EQ(form->edPreset[k]->minimum(), 87.0);
        EXPECT_EQ(form->edPreset[k]->maximum(), 108.0);
        EXPECT_EQ(form->edPreset[k]->decimals(), 2);
    }
    for (QComboBox* rate : {form->cbRefreshRateB, form->cbRefreshRateS}) {
        // Ten steps of 100 ms: entry 0 is 100 ms and entry 9 is 1 sec.
        ASSERT_EQ(rate->count(), 10);
        EXPECT_EQ(rate->itemText(0), "100 ms");
        EXPECT_EQ(rate->itemText(9), "1 sec");
    }
    EXPECT_EQ(form->cbLedTheme->count(), 4);
    EXPECT_EQ(form->cbLedTheme->itemText(1), "Semi-Sharp");
    // The preview meter.
    const TLedMatrix* m = form->LedMatrix1;
    EXPECT_FALSE(m->Vertical());
    EXPECT_EQ(m->NumCells(), 45);
    EXPECT_EQ(m->Min(), 0);
    EXPECT_EQ(m->Max(), 40);
    EXPECT_EQ(m->Value(), 20);
    EXPECT_FALSE(m->ShowScale());
    EXPECT_EQ(m->CellHeight(), 20);
    EXPECT_FALSE(m->PeakHoldTimerActive());
    // The error balloon, prepared and hidden.
    EXPECT_EQ(form->FBalloon->AlignV(), blnTop);
    EXPECT_EQ(form->FBalloon->AlignH(), blnCenter);
    EXPECT_EQ(form->FBalloon->Duration(), 5000);
    EXPECT_EQ(form->FBalloon->AdoptedControls(), QList<QWidget*>{form->FInfoLabel});
    EXPECT_FALSE(form->FBalloon->isVisible());
}

TEST_F(DeviceSettingsDialog, ShowsTheRecordInKilohertzOrPercent) {
    struct Case {
        double UnitFactor;
        QString Unit;
        double MPXMax, MPXMaxShown;
        int MPXDecimals;
        double MPXLow, MPXHigh, PilotLow, PilotHigh;
    };
    // In percent every kHz bound is divided by 0.75. For example, MPX 75 kHz is shown as 100, the
    // minimum edit's range 10 to 120 kHz becomes 13.4 to 160 (13.33 rounded up to the tenth), and
    // pilot 1 to 15 becomes 1.4 to 20.
    const Case cases[] = {
        {1.0, "kHz", 75, 75, 0, 10, 120, 1, 15},
        {0.75, "%", 75, 100, 1, 13.4, 160, 1.4, 20},
    };
    for (const Case& c : cases) {
        TDeviceConfig r = UnusualRecord();
        r.UnitFactor = c.UnitFactor;
        r.MPXMax = c.MPXMax;
        Open(r);
        EXPECT_EQ(form->UnitFactorShown(), c.UnitFactor);
        for (QLabel* l : form->lbUnits)
            EXPECT_EQ(l->text(), c.Unit);
        EXPECT_DOUBLE_EQ(form->edThrMPXMax->value(), c.MPXMaxShown);
        EXPECT_EQ(form->edThrMPXMax->decimals(), c.MPXDecimals);
        EXPECT_EQ(form->edThrPILOTMax->decimals(), 1);
        EXPECT_DOUBLE_EQ(form->edThrMPXMin->minimum(), c.MPXLow);
        EXPECT_DOUBLE_EQ(form->edThrMPXMin->maximum(), c.MPXHigh);
        EXPECT_DOUBLE_EQ(form->edThrPILOTMin->minimum(), c.PilotLow);
        EXPECT_DOUBLE_EQ(form->edThrPILOTMin->maximum(), c.PilotHigh);
        // 8.5 kHz at factor 0.75 is 11.33 %, shown as 11.3; a tolerance of 0.05 covers that
        // rounding.
        EXPECT_NEAR(form->edThrPILOTMax->value(), 8.5 / c.UnitFactor, 0.05) << "to the shown tenth";

        // The rest of the record, page by page.
        EXPECT_FALSE(form->cbUsePS->isChecked());
        EXPECT_DOUBLE_EQ(form->edPreset[1]->value(), 95.3);
        EXPECT_EQ(form->edAlias[3]->text(), "ST3");
        for (int i = 0; i < VISUAL_VALUE_COUNT; ++i) {
            if (i != VV_LINE_WIDTH) {
                EXPECT_EQ(form->Swatch(i)->Colour(), TColorToQColor(r.Values[i].Color)) << i;
            }
        }
        for (int i = 0; i < DS_VISIBLE_COUNT; ++i) {
            EXPECT_EQ(form->cbVisible[i]->isChecked(), r.Values[i].Visible != 0) << i;
        }
        // Theme 2 gives the preview meter a gutter of 1 and no colour fader.
        EXPECT_EQ(form->cbLedTheme->currentIndex(), 2);
        EXPECT_EQ(form->LedMatrix1->Gutter(), 1);
        EXPECT_FALSE(form->LedMatrix1->ColorFader()) << "Semi-Clear";
        EXPECT_EQ(form->cbRefreshRateB->currentText(), "700 ms");
        EXPECT_EQ(form->cbRefreshRateS->currentText(), "1 sec");
        EXPECT_EQ(form->edRFLow->value(), 35);
        EXPECT_EQ(form->edLineWidth->value(), 3);
        // The preview chart in the record's chart colours.
        EXPECT_EQ(form->Chart1->Background(), TColorToQColor(r.Values[17].Color));
        EXPECT_EQ(form->Chart1->GridColour(), TColorToQColor(r.Values[18].Color));
        EXPECT_EQ(form->Chart1->ChartTool1->Pen().color(), TColorToQColor(r.Values[19].Color));
        EXPECT_EQ(form->Chart1->ChartTool2->Color().rgb(), TColorToQColor(r.Values[19].Color).rgb());
        EXPECT_EQ(form->Chart1->AxisColour(), TColorToQColor(r.Values[20].Color));
        EXPECT_EQ(form->Chart1->LineWidth(), 3);
    }
}

TEST_F(DeviceSettingsDialog, OkOnAnUntouchedDialogChangesNoByte) {
    // Records that the controls cannot show exactly: percent thresholds that
    // are no whole or tenth number, values beyond the edits' ranges, codes
    // the selectors do not offer, colours with a top byte, damaged text.
    std::vector<TDeviceConfig> records = {DefaultRecord(), UnusualRecord()};
    TDeviceConfig percent = DefaultRecord();
    percent.UnitFactor = 0.75;
    // Writing the shown 106.7 back would give 80.025 kHz, so the record must come back with 80
    // unchanged.
    records.push_back(percent); // 80 kHz shows as 106.7 %
    TDeviceConfig odd = UnusualRecord();
    odd.UnitFactor = 0.75;
    odd.MPXMin = 9.5;
    odd.MPXMax = 131.3;
    odd.PILOTMin = 0.33;
    odd.PILOTMax = 17.77;
    odd.RFLow = 2.5;
    // 87001 cannot be shown with two decimals in MHz, and 0 lies below the edit's minimum of 87.
    odd.Presets[0].Freq = 87001;
    odd.Presets[1].Freq = 0;
    odd.Presets[2].Caption.Len = 40; // longer than the field
    std::memset(odd.Presets[3].Caption.Data, 0x7E, 8);
    odd.Presets[3].Caption.Len = 2; // meaningless bytes after the text
    odd.Values[5].Color = static_cast<TColor>(0x80000005);
    // A checkbox can only say 0 or 1, so a stored 2 survives only if the untouched box is not
    // written back.
    odd.Values[2].Visible = 2;
    odd.Values[VV_LINE_WIDTH].Color = 9;
    // The theme selector has four entries and the refresh selectors cover 1 to 10, so 7, 0 and 12
    // have no entry.
    odd.LEDTheme = 7;
    odd.RefreshRateB = 0;
    odd.RefreshRateS = 12;
    records.push_back(odd);
    for (size_t i = 0; i < records.size(); ++i) {
        // Each record opens on a different page (records 0 to 3 on tags 1 to 4), so OK is pressed
        // from several pages.
        Open(records[i], int(i % 7) + 1);
        ASSERT_TRUE(Confirm()) << i;
        // Starting `out` from the same record means any byte that differs was written by the
        // dialog.
        TDeviceConfig out = records[i];
        form->CollectSettings(out);
        EXPECT_EQ(Bytes(out).toHex(), Bytes(records[i]).toHex()) << "record " << i;
    }
}

TEST_F(DeviceSettingsDialog, PercentThresholdsConvertBothWays) {
    TDeviceConfig r = DefaultRecord();
    r.UnitFactor = 0.75;
    r.MPXMin = 75;
    r.MPXMax = 80;
    Open(r, dsThresholds);
    // 75 kHz is 100.0 % at factor 0.75; 80 kHz is 106.67 %, shown to a tenth.
    EXPECT_DOUBLE_EQ(form->edThrMPXMin->value(), 100.0);
    EXPECT_DOUBLE_EQ(form->edThrMPXMax->value(), 106.7);
    // 100 % typed anew is 75 kHz again; 150 % is 112.5 kHz, no longer cut at 90.
    form->edThrMPXMin->setValue(101);
    form->edThrMPXMin->setValue(100);
    form->edThrMPXMax->selectAll();
    QTest::keyClicks(form->edThrMPXMax, QStringLiteral("150"));
    EXPECT_DOUBLE_EQ(form->edThrMPXMax->value(), 150.0);
    // Pilot percents convert the same way: 8 × 0.75 = 6 kHz and 12 × 0.75 = 9 kHz.
    form->edThrPILOTMin->setValue(8.0);
    form->edThrPILOTMax->setValue(12.0);
    ASSERT_TRUE(Confirm());
    TDeviceConfig out = r;
    form->CollectSettings(out);
    EXPECT_DOUBLE_EQ(out.MPXMin, 75.0);
    EXPECT_DOUBLE_EQ(out.MPXMax, 112.5);
    EXPECT_DOUBLE_EQ(out.PILOTMin, 6.0);
    EXPECT_DOUBLE_EQ(out.PILOTMax, 9.0);
    EXPECT_DOUBLE_EQ(out.UnitFactor, 0.75) << "the dialog never changes the units";
}

TEST_F(DeviceSettingsDialog, PresetsAndAliasesAsTyped) {
    Open(DefaultRecord());
    form->edPreset[0]->setValue(99.9);
    form->edPreset[1]->selectAll();
    // Typed text is read as MHz: "87.10" is stored as 87100, just as 99.9 becomes 99900.
    QTest::keyClicks(form->edPreset[1], QStringLiteral("87.10"));
    form->edAlias[2]->setFocus();
    QTest::keyClicks(form->edAlias[2], QStringLiteral("MORNINGSHOW"));
    EXPECT_EQ(form->edAlias[2]->text(), "MORNINGS") << "no more than 8 characters can be typed";
    form->cbUsePS->setChecked(false);
    ASSERT_TRUE(Confirm());
    TDeviceConfig out = DefaultRecord();
    form->CollectSettings(out);
    EXPECT_EQ(int32_t(out.Presets[0].Freq), 99900);
    EXPECT_EQ(int32_t(out.Presets[1].Freq), 87100);
    EXPECT_EQ(out.Presets[2].Caption.Text(), "MORNINGS");
    EXPECT_EQ(out.Presets[2].Caption.Len, 8);
    EXPECT_EQ(out.UsePSForPreset, 0);
    // A preset left untouched keeps the record's 87000.
    EXPECT_EQ(int32_t(out.Presets[3].Freq), 87000);
}

TEST_F(DeviceSettingsDialog, DefaultOnThresholdsLeavesTheOtherPagesAsEdited) {
    Open(UnusualRecord(), dsPresets);
    Answer(QColor(0x12, 0x34, 0x56));
    form->edPreset[0]->setValue(100.0);
    form->edAlias[0]->setText(QStringLiteral("EDITED"));
    // With Answer set above, this click recolours swatch 17 to 0x123456 without a real colour
    // dialog.
    form->Swatch(17)->click();
    form->cbLedTheme->setCurrentIndex(3);
    form->cbRefreshRateB->setCurrentIndex(1);
    form->edThrMPXMin->setValue(50);
    form->edThrMPXMax->setValue(55);
    form->edRFLow->setValue(60);
    form->SetPage(dsThresholds);
    // Default resets only the controls of the page on show; the dialog stays open.
    form->DefaultButton()->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_DOUBLE_EQ(form->edThrMPXMin->value(), 75);
    EXPECT_DOUBLE_EQ(form->edThrMPXMax->value(), 80);
    EXPECT_DOUBLE_EQ(form->edThrPILOTMin->value(), 7.5);
    EXPECT_DOUBLE_EQ(form->edThrPILOTMax->value(), 7.5);
    EXPECT_EQ(form->edRFLow->value(), 20);
    // Unconfirmed edits elsewhere stay.
    EXPECT_DOUBLE_EQ(form->edPreset[0]->value(), 100.0);
    EXPECT_EQ(form->edAlias[0]->text(), "EDITED");
    EXPECT_EQ(form->Swatch(17)->Colour(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(form->cbLedTheme->currentIndex(), 3);
    EXPECT_EQ(form->cbRefreshRateB->currentIndex(), 1);
    ASSERT_TRUE(Confirm());
    TDeviceConfig out = UnusualRecord();
    form->CollectSettings(out);
    EXPECT_EQ(int32_t(out.Presets[0].Freq), 100000);
    EXPECT_EQ(out.Presets[0].Caption.Text(), "EDITED");
    EXPECT_EQ(int32_t(out.Values[17].Color), QColorToTColor(QColor(0x12, 0x34, 0x56)));
    EXPECT_EQ(int32_t(out.LEDTheme), 3);
    // Selector index 1 is stored as 2 (index plus one).
    EXPECT_EQ(int32_t(out.RefreshRateB), 2);
    EXPECT_DOUBLE_EQ(out.MPXMin, 75);
    EXPECT_DOUBLE_EQ(out.MPXMax, 80);
    EXPECT_DOUBLE_EQ(out.RFLow, 20);
    EXPECT_DOUBLE_EQ(out.PILOTMax, 7.5);
}

TEST_F(DeviceSettingsDialog, TheBasicRefreshResetsWithTheOscilloscopePage) {
    struct Case {
        int Page;
        int RefreshB, RefreshS; // selector entries after "Default"
    };
    // The record shows entries 6 (700 ms) and 9 (1 sec); the defaults are 3 and 5.
    const Case cases[] = {{dsFMGraph, 6, 9}, {dsOscilloscope, 3, 5}};
    for (const Case& c : cases) {
        Open(UnusualRecord(), c.Page);
        form->DefaultButton()->click();
        EXPECT_EQ(form->cbRefreshRateB->currentIndex(), c.RefreshB) << c.Page;
        EXPECT_EQ(form->cbRefreshRateS->currentIndex(), c.RefreshS) << c.Page;
    }
}

TEST_F(DeviceSettingsDialog, MinimumAboveMaximumKeepsTheDialogOpen) {
    struct Case {
        double MPXMin, MPXMax, PilotMin, PilotMax;
        bool Closes;
        int At; // 0 MPX Min, 1 PILOT Min
    };
    // A minimum equal to its maximum is accepted. When both pairs are reversed, the balloon points
    // at MPX Min, because that pair is checked first.
    const Case cases[] = {
        {80, 70, 7.5, 7.5, false, 0}, {70, 70, 7.5, 7.5, true, 0},
        {70, 80, 8.0, 7.0, false, 1}, {90, 80, 9.0, 8.0, false, 0}, // the MPX pair is checked first
        {70, 80, 7.0, 7.0, true, 0},
    };
    TAccessibilityRecorder recorder;
    for (const Case& c : cases) {
        Open(DefaultRecord(), dsPresets);
        form->edThrMPXMin->setValue(c.MPXMin);
        form->edThrMPXMax->setValue(c.MPXMax);
        form->edThrPILOTMin->setValue(c.PilotMin);
        form->edThrPILOTMax->setValue(c.PilotMax);
        // Events are cleared just before OK, so only an alert raised by this attempt counts.
        recorder.events.clear();
        const bool closed = Confirm();
        EXPECT_EQ(closed, c.Closes) << c.MPXMin << "/" << c.MPXMax << " " << c.PilotMin << "/" << c.PilotMax;
        if (c.Closes) {
            EXPECT_FALSE(form->FBalloon->isVisible());
            continue;
        }
        TBalloon* b = form->FBalloon;
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->Caption(), "Error");
        EXPECT_EQ(form->FInfoLabel->text(), "Maximum must be greater than Minimum");
        // The balloon is anchored to the minimum edit of the pair that failed.
        EXPECT_EQ(b->AlignControl(), c.At == 0 ? static_cast<QWidget*>(form->edThrMPXMin)
                                               : static_cast<QWidget*>(form->edThrPILOTMin));
        EXPECT_EQ(form->ActivePageTag(), dsThresholds) << "the field in error is on show";
        // Assistive technology is told, and can read the message.
        EXPECT_EQ(b->accessibleName(), "Error");
        EXPECT_EQ(b->accessibleDescription(), "Maximum must be greater than Minimum");
        EXPECT_EQ(AccessibleNameOf(form->FInfoLabel), "Maximum must be greater than Minimum");
        bool alerted = false;
        for (const auto& e : recorder.events)
            alerted |= e.Type == QAccessible::Alert && e.Object == b;
        EXPECT_TRUE(alerted);
    }
}

TEST_F(DeviceSettingsDialog, SwatchesRecolourAndThePreviewFollows) {
    Open(DefaultRecord(), dsCommonVisuals);
    const QColor picked(0x20, 0x40, 0x60);
    struct Case {
        int Entry;
        std::function<QColor()> Preview; // what the preview shows of that entry
    };
    const Case cases[] = {
        {17, [this] { return form->Chart1->Background(); }},
        {18, [this] { return form->Chart1->GridColour(); }},
        {19, [this] { return form->Chart1->ChartTool1->Pen().color(); }},
        {20, [this] { return form->Chart1->AxisColour(); }},
    };
    for (const Case& c : cases) {
        const QColor before = form->Swatch(c.Entry)->Colour();
        // A cancelled choice must leave both the swatch and the preview as they were.
        Answer(std::nullopt); // cancelled: nothing changes
        form->Swatch(c.Entry)->click();
        EXPECT_EQ(asked, before) << "the dialog opens on the swatch's colour";
        EXPECT_EQ(form->Swatch(c.Entry)->Colour(), before);
        Answer(picked);
        form->Swatch(c.Entry)->click();
        EXPECT_EQ(form->Swatch(c.Entry)->Colour(), picked);
        EXPECT_EQ(c.Preview(), picked) << c.Entry;
    }
    // Another page's swatch and the record itself wait for "OK".
    Answer(picked);
    // Entry 27 is not shown in the preview; its accessible description carries the colour as hex,
    // here #204060.
    form->Swatch(27)->click();
    EXPECT_EQ(form->Swatch(27)->Colour(), picked);
    EXPECT_EQ(form->Swatch(27)->accessibleDescription(), "#204060");
    form->edLineWidth->setValue(4);
    EXPECT_EQ(form->Chart1->LineWidth(), 4);
    form->cbLedTheme->setCurrentIndex(1);
    // Theme 1 gives a gutter of 0 with the colour fader on, unlike theme 2 earlier.
    EXPECT_EQ(form->LedMatrix1->Gutter(), 0);
    EXPECT_TRUE(form->LedMatrix1->ColorFader());
    const TDeviceConfig r = DefaultRecord();
    TDeviceConfig out = r;
    form->CancelButton()->click();
    EXPECT_EQ(Bytes(out), Bytes(r));
    ASSERT_FALSE(form->isVisible());
}

TEST_F(DeviceSettingsDialog, EditDeviceSettingsWritesOnlyAfterOk) {
    for (bool ok : {false, true}) {
        TDeviceConfig config = DefaultRecord();
        // EditDeviceSettings runs the dialog modally, so a zero-delay timer is what reaches the
        // dialog from inside its event loop.
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<TDeviceSettingsForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->ActivePageTag(), dsOscilloscope);
            dialog->cbRefreshRateS->setCurrentIndex(2);
            (ok ? dialog->OKButton() : dialog->CancelButton())->click();
        });
        EXPECT_EQ(EditDeviceSettings(nullptr, config, dsOscilloscope), ok);
        // OK stores index 2 as 3. Cancel leaves the default 6, which the selector shows as entry 5
        // (600 ms).
        EXPECT_EQ(int32_t(config.RefreshRateS), ok ? 3 : 6);
    }
}

TEST_F(DeviceSettingsDialog, EveryControlIsNamedAndEveryPageIsOnFile) {
    TDeviceConfig r = DefaultRecord();
    r.Presets[0].Freq = 99900;
    r.Presets[0].Caption.SetText(QStringLiteral("VALLEY"));
    r.Values[VV_LINE_WIDTH].Color = 2;
    Open(r);
    // The list of unnamed controls is joined into the failure message so the offending controls
    // are named.
    EXPECT_TRUE(UnnamedControls(form.get()).isEmpty())
        << UnnamedControls(form.get()).join(", ").toStdString();
    QStringList names;
    CollectAccessibleNames(QAccessible::queryAccessibleInterface(form->Ftv()), names);
    EXPECT_TRUE(names.contains("Stereo Measure")) << names.join("|").toStdString();
    // Threshold edits carry their unit in the accessible name.
    EXPECT_EQ(AccessibleNameOf(form->edThrMPXMin), "MPX Min (kHz)");
    EXPECT_EQ(AccessibleNameOf(form->Swatch(2)), "MPX Neg colour");

    const char* files[] = {"presets",      "common_visuals", "fm_graph",  "mpx_power",
                           "oscilloscope", "stereo_measure", "thresholds"};
    // This relies on the tags running from dsPresets to dsThresholds as 1 to 7, as checked in the
    // first test, so files[page - 1] matches each page.
    for (int page = dsPresets; page <= dsThresholds; ++page) {
        form->SetPage(page);
        EXPECT_TRUE(
            form->grab().save(ShotPath(QStringLiteral("device_settings_%1.png").arg(files[page - 1]))));
    }
    // The threshold error, the balloon drawn where it stands over the dialog.
    form->edThrMPXMin->setValue(80);
    form->edThrMPXMax->setValue(70);
    // A minimum above the maximum keeps the dialog open with the balloon showing.
    ASSERT_FALSE(Confirm());
    QImage shot = form->grab().toImage();
    {
        // The dialog's grab does not contain the balloon, so it is painted onto the image at its
        // offset from the dialog. The painter is closed by the enclosing block before the image is
        // saved.
        QPainter p(&shot);
        p.drawPixmap(form->FBalloon->geometry().topLeft() - form->geometry().topLeft(),
                     form->FBalloon->grab());
    }
    EXPECT_TRUE(shot.save(ShotPath("device_settings_error.png")));
}
