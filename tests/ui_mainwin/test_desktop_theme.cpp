// The program on a dark desktop theme and with a large font: text reads on
// every background the program paints itself (the tree's shaded cells and
// group rows, the device window's fields, the balloons), and captions are
// not cut short. Screenshots go to $VANTOR_TEST_OUTPUT for the eye.
#include "DeviceForm.h"
#include "ReadableColours.h"
#include "mainwin_test_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTcpServer>

using namespace mwtest;

namespace {

QPalette DarkDesktopPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x23, 0x23, 0x23);
    const QColor text(0xE6, 0xE6, 0xE6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

// The most contrasting pixel of the area against its most common colour
// (its background): text that reads stands out by a ratio of several; text
// in nearly the background's colour by little more than one.
double TextContrastIn(const QImage& Image, const QRect& Area) {
    QHash<QRgb, int> counts;
    const QRect r = Area.intersected(Image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[Image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ContrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// The desktop's style and palette for one test, the program's own after it.
struct DesktopLook : ::testing::Test {
    QPalette savedPalette = QApplication::palette();
    QFont savedFont = QApplication::font();
    QString savedStyle = QApplication::style()->name();
    void TearDown() override {
        QApplication::setPalette(savedPalette);
        QApplication::setFont(savedFont);
        QApplication::setStyle(savedStyle);
    }
    static void Dark() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkDesktopPalette());
    }
};

// A fleet as the demo shows one, on a site plan.
struct TThemeFleet {
    Rig rig;
    QTemporaryDir pictures;
    TDeviceGroup* north = nullptr;
    TDeviceGroup* city = nullptr;
    TDev* hill = nullptr;
    TDev* harbour = nullptr;
    TThemeFleet() {
        const QString plan = pictures.filePath(QStringLiteral("plan.png"));
        EXPECT_TRUE(SitePlan(900, 700).save(plan));
        EXPECT_TRUE(rig.Form->NewMapFromFile(plan));
        north = rig.AddGroup(QStringLiteral("North Site"));
        city = rig.AddGroup(QStringLiteral("City Transmitters"));
        hill = rig.AddDevice(TcpDevice(QStringLiteral("Hill Top 98.5"), north, 1234, 120, 90));
        harbour = rig.AddDevice(TcpDevice(QStringLiteral("Harbour 101.2"), city, 1235, 330, 260));
        rig.AddDevice(TcpDevice(QStringLiteral("Station Square"), city, 1236, 560, 380));
        rig.Form->resize(1500, 640);
        rig.Config.APP_MapSplitDir = 0;
        rig.Config.APP_MapSplitW = 1000;
        rig.Form->PopulateSettings();
        rig.Tree().expandAll();
        rig.Tree().clearSelection();
        rig.Tree().setCurrentIndex({});
        QApplication::processEvents();
    }
};

TEST_F(DesktopLook, TextReadsOnEveryBackgroundOfADarkTheme) {
    Dark();
    TThemeFleet fleet;
    Rig& rig = fleet.rig;
    const QImage shot = rig.Form->grab().toImage();
    EXPECT_TRUE(shot.save(OutputPath(QStringLiteral("dark_main_window.png"))));

    // The tree's cells: a group row (drawn by the group delegate), a shaded
    // column of a device row, and a plain one.
    QTreeView& tree = rig.Tree();
    const QImage cells = tree.viewport()->grab().toImage();
    const QModelIndex group = rig.Model().IndexOf(fleet.north);
    const QModelIndex device = rig.Model().IndexOf(fleet.hill);
    struct TCell {
        const char* What;
        QModelIndex Index;
    };
    const TCell probes[] = {
        {"group name", group},
        {"device name (shaded column)", device.siblingAtColumn(TDeviceTreeModel::colAlias)},
        {"connections (shaded column)", device.siblingAtColumn(TDeviceTreeModel::colConnections)},
        {"status", device.siblingAtColumn(TDeviceTreeModel::colStatus)},
    };
    // The group's name alone, without its quieter count.
    QFont bold = tree.font();
    bold.setBold(true);
    const int nameWidth = QFontMetrics(bold).horizontalAdvance(QStringLiteral("North"));
    for (const TCell& c : probes) {
        QRect r = tree.visualRect(c.Index).adjusted(2, 2, -3, -3);
        if (c.Index == group)
            r.setWidth(std::min(r.width(), nameWidth));
        ASSERT_TRUE(r.isValid()) << c.What;
        EXPECT_GE(TextContrastIn(cells, r), 3.0) << c.What;
    }

    // The balloon of a hovered marker: its lines on the tool tip's colour.
    TMap* map = rig.Form->Map();
    MapHover(*map, map->ItemViewPos(rig.Form->Adaptor()->ItemOf(fleet.hill)));
    QApplication::processEvents();
    TBalloon* balloon = rig.Form->MapBalloon()->Balloon();
    ASSERT_TRUE(balloon->isVisible());
    const QImage balloonShot = balloon->grab().toImage();
    EXPECT_TRUE(balloonShot.save(OutputPath(QStringLiteral("dark_balloon.png"))));
    int lines = 0;
    for (QLabel* l : balloon->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty() || !l->isEnabled())
            continue;
        ++lines;
        EXPECT_GE(TextContrastIn(balloonShot, l->geometry()), 3.0) << l->text().toStdString();
    }
    EXPECT_GE(lines, 2);

    // The device's window: its read-only fields and its captions.
    rig.Select(fleet.harbour);
    rig.Form->ViewDevice();
    auto* form = dynamic_cast<TDeviceForm*>(fleet.harbour->ExistingForm());
    ASSERT_NE(form, nullptr);
    form->resize(900, 700);
    form->show();
    form->SetCurrentPage(dpRDS); // the page of read-only fields
    QApplication::processEvents();
    int fields = 0;
    for (QLineEdit* e : form->findChildren<QLineEdit*>()) {
        if (!e->isVisible() || !e->isReadOnly() || e->width() < 30)
            continue;
        // Enabled, as while a receiver is connected.
        for (QWidget* w = e; w != nullptr && w != form; w = w->parentWidget())
            w->setEnabled(true);
        e->setText(QStringLiteral("88"));
        const QImage field = e->grab().toImage();
        ++fields;
        EXPECT_GE(TextContrastIn(field, field.rect()), 3.0) << e->accessibleName().toStdString();
    }
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().toImage().save(OutputPath(QStringLiteral("dark_device_window.png"))));
    // Every caption's colour against the background it is drawn on.
    for (QLabel* l : form->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty() || !l->isEnabled())
            continue;
        const QPalette& p = l->palette();
        EXPECT_GE(ContrastRatio(p.color(l->foregroundRole()), p.color(l->backgroundRole())), 3.0)
            << l->objectName().toStdString() << " \"" << l->text().toStdString() << "\"";
    }
    EXPECT_GE(fields, 5);
}

TEST(ReadableColours, TextForABackground) {
    struct TCase {
        QColor Background;
        QColor Preferred;
        QColor Expected;
    };
    const TCase cases[] = {
        {QColor(0xF9, 0xF9, 0xF9), QColor(0xE6, 0xE6, 0xE6), Qt::black}, // light text on a light shade
        {QColor(0xF9, 0xF9, 0xF9), QColor(0x20, 0x20, 0x20), QColor(0x20, 0x20, 0x20)},
        {QColor(0x23, 0x23, 0x23), QColor(0x10, 0x10, 0x10), Qt::white}, // dark text on a dark base
        {QColor(0x23, 0x23, 0x23), QColor(0xE6, 0xE6, 0xE6), QColor(0xE6, 0xE6, 0xE6)},
        {QColor(0x00, 0xFF, 0xFF), Qt::white, Qt::black}, // cyan status line
        {QColor(0x0B, 0x2F, 0x78), Qt::black, Qt::white}, // deep blue
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ReadableText(c.Preferred, c.Background), c.Expected) << c.Background.name().toStdString();
        EXPECT_GE(ContrastRatio(ReadableText(c.Preferred, c.Background), c.Background), READABLE_CONTRAST);
    }
}

// Captions that do not fit their widget: a label, button or box narrower
// than its text needs.
QStringList ClippedCaptions(QWidget& Window) {
    QStringList clipped;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&Window))
            continue;
        QString text;
        int needed = 0;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull())
                continue;
            text = l->text();
            needed = l->fontMetrics().horizontalAdvance(text) + 2 * l->frameWidth() + 2 * l->margin() +
                     l->contentsMargins().left() + l->contentsMargins().right();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty())
                continue;
            text = b->text();
            needed = b->fontMetrics().horizontalAdvance(CaptionWithoutMnemonic(text));
            if (qobject_cast<QCheckBox*>(w) == nullptr && qobject_cast<QRadioButton*>(w) == nullptr)
                needed = std::min(needed, b->sizeHint().width());
            else
                needed = b->sizeHint().width();
        } else {
            continue;
        }
        if (w->width() < needed)
            clipped << QStringLiteral("%1 \"%2\": %3 < %4")
                           .arg(w->metaObject()->className(), text)
                           .arg(w->width())
                           .arg(needed);
    }
    return clipped;
}

TEST_F(DesktopLook, CaptionsFitALargeFont) {
    QFont big = QApplication::font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    QApplication::setFont(big);
    TThemeFleet fleet;
    Rig& rig = fleet.rig;
    rig.Form->resize(rig.Form->minimumSizeHint().expandedTo(QSize(1000, 640)));
    QApplication::processEvents();
    EXPECT_TRUE(rig.Form->grab().toImage().save(OutputPath(QStringLiteral("large_font_main_window.png"))));
    const QStringList main = ClippedCaptions(*rig.Form);
    EXPECT_TRUE(main.isEmpty()) << main.join('\n').toStdString();
    // A short group name and its count are not cut short in the tree.
    QFont bold = big;
    bold.setBold(true);
    EXPECT_GE(rig.Tree().columnWidth(TDeviceTreeModel::colGroup) - rig.Tree().indentation(),
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("North Site")) +
                  QFontMetrics(big).horizontalAdvance(QStringLiteral(" [1]")) + 4);

    // The dialogs: a device's edit dialog and the settings.
    for (const auto& open : std::vector<std::function<void()>>{
             [&rig] { rig.Form->EditDevice(); }, [&rig] { rig.Form->ShowApplicationSettings(); }}) {
        QStringList clipped{QStringLiteral("no dialog")};
        WhenModal([&clipped](QWidget* w) {
            QApplication::processEvents();
            clipped = ClippedCaptions(*w);
            EXPECT_TRUE(w->grab().toImage().save(
                OutputPath(QStringLiteral("large_font_%1.png").arg(w->metaObject()->className()))));
            qobject_cast<QDialog*>(w)->reject();
        });
        rig.Select(fleet.hill);
        open();
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
    }

    rig.Select(fleet.harbour);
    rig.Form->ViewDevice();
    auto* form = dynamic_cast<TDeviceForm*>(fleet.harbour->ExistingForm());
    ASSERT_NE(form, nullptr);
    form->show();
    form->resize(form->sizeHint().expandedTo(form->minimumSizeHint()));
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().toImage().save(OutputPath(QStringLiteral("large_font_device_window.png"))));
    const QStringList device = ClippedCaptions(*form);
    EXPECT_TRUE(device.isEmpty()) << device.join('\n').toStdString();
}

} // namespace
