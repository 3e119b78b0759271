// A station that spells a frame of the receiver's protocol in its radio text,
// end to end through the simulator: the window reads it as the text it is.
// The session stays authorized and connected, the levels shown are the
// receiver's, and the RDS page shows the text as broadcast - also when the
// line damages the records that carry the text, which lays the spelled frame
// bare inside a record whose CRC fails.
#include "SimWait.h"
#include "form_test_support.h"

#include "BandPlan.h"
#include "Cp1252Text.h"
#include "ForgedRadioText.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace formtest;

namespace {

using forged::TForgery;

// The RDS page shows a radio text field up to its first zero.
QString Shown(const QByteArray& field) {
    const qsizetype zero = field.indexOf('\0');
    return FromCp1252(zero < 0 ? field : field.left(zero));
}

bool IsRds(const QByteArray& packet) {
    TResponseHeader h{};
    return ReadResponseHeader(packet, h) && h.CommandID == ID_RES_RMT_PER_RDS;
}

class ForgedRadioText : public ::testing::TestWithParam<TForgery> {};

TEST_P(ForgedRadioText, IsShownAsTextAndChangesNothingOfTheSession) {
    const QByteArray text = forged::RadioText(GetParam().Payload);
    const QByteArray room = forged::RecordRoom(text);
    Sim sim(forged::SimArgs(text) + GetParam().Faults);
    ASSERT_NE(sim.Port, 0);
    std::vector<RES_RMT_GET_PAR_BASIC> shown; // outlives the window that fills it
    Rig rig(TcpConfig(QStringLiteral("Sim TCP"), sim.Port));
    TDeviceForm& f = rig.Form();
    QObject::connect(&rig.Session(), &TReceiverSession::BasicFrameShown,
                     [&](const RES_RMT_GET_PAR_BASIC& r) { shown.push_back(r); });
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    // The waits do not end the test: whatever went wrong, the checks after
    // them say what the window took the spelled frame for.
    EXPECT_TRUE(WaitForReady(rig)) << rig.History();

    // The text as broadcast on the RDS page: the record carrying it came in.
    auto field = [&](const char* name) { return FindOn<QLineEdit>(f, "RdsPage", name)->text(); };
    const QString rta = Shown(room.left(sizeof(LCD_RDS_RT)));
    const QString rtb = Shown(room.mid(sizeof(LCD_RDS_RT)));
    ASSERT_FALSE(rta.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field("edRTA") == rta && field("edRTB") == rtb; }, kWait))
        << rig.History() << " RTA \"" << field("edRTA").toStdString() << "\"";
    // A few more of them, each with the frame inside.
    const auto records = [&] { return std::count_if(rig.Packets().begin(), rig.Packets().end(), IsRds); };
    const auto seen = records();
    EXPECT_TRUE(QTest::qWaitFor([&] { return records() >= seen + 3; }, kWait)) << rig.History();
    if (!GetParam().Faults.isEmpty()) {
        // The line has damaged records around the text twice at least: the
        // parser found the spelled frame bare and refused it.
        const auto* parser = static_cast<const TpaVantor*>(rig.Dev().PA());
        EXPECT_TRUE(QTest::qWaitFor([&] { return parser->Unconfirmed() >= 2; }, kWait)) << rig.History();
    }

    EXPECT_EQ(rig.Session().Authenticated(), asAuth);
    EXPECT_TRUE(rig.Dev().Connected());
    EXPECT_FALSE(rig.History().find("Wrong Password") != std::string::npos) << rig.History();
    EXPECT_FALSE(rig.History().find("Disconnected") != std::string::npos) << rig.History();
    const std::vector<QByteArray>& packets = rig.Packets();
    EXPECT_EQ(std::count(packets.begin(), packets.end(), GetParam().Payload), 0)
        << "the spelled record was taken for the receiver's";
    EXPECT_EQ(rig.Session().DroppedAnswers(), 0) << "a spelled answer got past the parser";
    for (const QByteArray& p : packets) {
        if (IsRds(p)) {
            EXPECT_EQ(p.mid(offsetof(RES_RMT_PER_RDS, RDSTextA), room.size()).toHex(), room.toHex());
        }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const RES_RMT_GET_PAR_BASIC& r) {
                                return r.rf_lvl == forged::kRfLevel || r.mpx_lvl == forged::kDeviation;
                            }),
              0)
        << "levels of the spelled frame were shown";
    const vsim::Station* st = vsim::FindStation(rig.Session().Switches().Frequency);
    ASSERT_NE(st, nullptr);
    EXPECT_NEAR(f.MainPage().Meter(fmcRF).Value(), st->levelDbuV, 10.0) << "the station's level";
}

INSTANTIATE_TEST_SUITE_P(Frames, ForgedRadioText, ::testing::ValuesIn(forged::Forgeries()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
