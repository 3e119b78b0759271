// The address field: typing key by key, dots moving on, numbers reduced to
// bytes, and the value read while a field still holds what was typed.
#include "IPEdit.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

struct IPEditTest : ::testing::Test {
    TIPEdit edit;
    void SetUp() override {
        edit.resize(160, 24);
        edit.show();
        QApplication::setActiveWindow(&edit);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
        edit.Field(0)->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return edit.Field(0)->hasFocus(); }));
        for (int i = 0; i < 4; ++i)
            edit.Field(i)->clear();
    }
    // Types into whichever field has the focus, key by key.
    void Type(const QString& Keys) {
        for (const QChar c : Keys) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClicks(target, QString(c));
        }
    }
};

TEST_F(IPEditTest, AddressTypedKeyByKeyFillsTheFourFields) {
    Type(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(edit.Text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(edit.Value(), 3232235796u);
}

TEST_F(IPEditTest, OtherCharactersAreSwallowed) {
    Type(QStringLiteral("1a0-.x2"));
    EXPECT_EQ(edit.Field(0)->text(), QStringLiteral("10"));
    EXPECT_EQ(edit.Field(1)->text(), QStringLiteral("2"));
}

TEST_F(IPEditTest, ValueReducesFieldsStillBeingTyped) {
    // Enter in the last field: no field has been left, so "300" is still there.
    Type(QStringLiteral("10.0.0.300"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(edit.Field(3)->text(), QStringLiteral("300"));
    EXPECT_EQ(edit.Value(), (10u << 24) | 44u);
}

TEST_F(IPEditTest, EmptyFieldsReadAsZero) {
    // The other three fields are still empty: no field has been left yet.
    Type(QStringLiteral("10"));
    EXPECT_EQ(edit.Field(1)->text(), QString());
    EXPECT_EQ(edit.Value(), 10u << 24);
    // A field left empty shows its 0.
    Type(QStringLiteral("..7"));
    EXPECT_EQ(edit.Field(1)->text(), QStringLiteral("0"));
    EXPECT_EQ(edit.Value(), (10u << 24) | (7u << 8));
}

TEST_F(IPEditTest, LeavingAFieldShowsItsByte) {
    Type(QStringLiteral("300."));
    EXPECT_EQ(edit.Field(0)->text(), QStringLiteral("44"));
}

TEST(IPEditText, TextAndValueRoundTrip) {
    TIPEdit edit;
    struct Case {
        const char* In;
        const char* Text;
        uint32_t Value;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1", 0x0A000001u},
        {" 256.257.1.2 ", "0.1.1.2", 0x00010102u},
        {"1.2", "1.2.1.2", 0x01020102u}, // fields not named keep what they held
    };
    for (const Case& c : cases) {
        edit.SetText(QString::fromLatin1(c.In));
        EXPECT_EQ(edit.Text(), QString::fromLatin1(c.Text)) << c.In;
        EXPECT_EQ(edit.Value(), c.Value) << c.In;
    }
    edit.SetValue(0xC0A80114u);
    EXPECT_EQ(edit.Text(), QStringLiteral("192.168.1.20"));
}

} // namespace
