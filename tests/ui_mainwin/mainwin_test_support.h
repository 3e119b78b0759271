#pragma once
// Shared pieces of the main window tests: a main window over a real store in
// a temporary folder, the start-up's loading of that store, devices and
// groups as the operator makes them, answering modal dialogs, pictures, and
// the receiver simulator.
#include "DeviceManagerAdaptor.h"
#include "DeviceTreeModel.h"
#include "MainForm.h"
#include "Map.h"
#include "MapBalloon.h"
#include "NamedMapItem.h"
#include "TestOutput.h"

#include "SimProcess.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mwtest {

// Where screenshots go.
inline QString OutputPath(const QString& file) {
    return TestOutputFile(file);
}

// Runs Action on the next modal dialog as soon as it is open (it polls the
// event loop the dialog runs).
inline void WhenModal(std::function<void(QWidget*)> Action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        Action(w);
    });
    timer->start();
}

// Answers the next message box with a button and records its text.
inline void AnswerMessage(QMessageBox::StandardButton Button, QString* Text = nullptr) {
    WhenModal([Button, Text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        if (Text != nullptr)
            *Text = box->text();
        box->button(Button)->click();
    });
}

// Answers the next input box with a text (or cancels it with an empty optional).
inline void AnswerInput(const QString& Value, bool Ok = true, QString* Title = nullptr,
                        QString* Label = nullptr, QString* Initial = nullptr) {
    WhenModal([=](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        if (Title != nullptr)
            *Title = dlg->windowTitle();
        if (Label != nullptr)
            *Label = dlg->labelText();
        if (Initial != nullptr)
            *Initial = dlg->textValue();
        dlg->setTextValue(Value);
        if (Ok)
            dlg->accept();
        else
            dlg->reject();
    });
}

inline QByteArray BmpOf(const QImage& Image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, "BMP");
    return bytes;
}

// A site plan: fields, a river and roads, so a screenshot reads as a map.
inline QImage SitePlan(int W, int H) {
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(QColor(232, 240, 214));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 225, 180));
    p.drawRect(40, 40, W / 3, H / 3);
    p.drawRect(W / 2, H / 2, W / 3, H / 4);
    p.setPen(QPen(QColor(120, 170, 230), 18));
    p.drawLine(0, H * 2 / 3, W, H / 3);
    p.setPen(QPen(QColor(250, 250, 250), 10));
    p.drawLine(W / 4, 0, W / 4, H);
    p.drawLine(0, H / 5, W, H / 5);
    return img;
}

// A configuration record as the edit dialog writes it.
inline TDeviceConfig DeviceConfig(const QString& Name, int32_t GID) {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.Name.SetText(Name);
    c.Password.SetText(QStringLiteral("0000"));
    c.GID = GID;
    c.MapX = 100;
    c.MapY = 100;
    return c;
}

// A receiver on loopback TCP (a simulator's or a test server's port), its
// basic frames every 100 ms.
inline TDeviceConfig TcpDevice(const QString& Name, TDeviceGroup* Group, quint16 Port, int X = 100,
                               int Y = 100) {
    TDeviceConfig c = DeviceConfig(Name, Group->DBID());
    c.TCPEnabled = 1;
    c.TCPDefault = 1;
    c.TCPIP = 0x7F000001;
    c.TCPPort = Port;
    c.MapX = X;
    c.MapY = Y;
    c.RefreshRateB = 1;
    return c;
}

// A main window over a store in a folder, built as start-up builds it. The
// folder outlives restarts.
class Rig {
public:
    explicit Rig(const QString& Folder = {}, TPortLister Ports = NoPorts()) : FPorts(std::move(Ports)) {
        FFolder = Folder.isEmpty() ? FTemp.path() : Folder;
        Start();
    }
    ~Rig() { Stop(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    static TPortLister NoPorts() {
        TPortLister p;
        p.UsbSerials = [] { return QStringList(); };
        p.ComPorts = [] { return QStringList(); };
        return p;
    }

    // Shut-down as the program does it, then start-up from the same folder.
    void Restart() {
        Stop();
        Start();
    }

    void Start() {
        Mgr = std::make_unique<TDevManager>();
        DM = std::make_unique<TDM>(FFolder);
        Config = DefaultConfigData();
        (void)DM->ReadConfig(Config);
        Form = std::make_unique<TMainForm>(*DM, Config, *Mgr, nullptr, FPorts);
        for (int i = 0; i < DM->GroupCount(); ++i) {
            const TGroupDescr* g = DM->Group(i);
            Mgr->AddGroup(std::make_unique<TDeviceGroup>(g->ID, FromCp1252(g->Name), g->SubPos));
        }
        for (int i = 0; i < DM->DeviceCount(); ++i) {
            const TDeviceDescr* d = DM->Device(i);
            auto dev = std::make_unique<TDev>();
            dev->SetID(static_cast<uint32_t>(d->ID));
            dev->SetSubPos(d->SubPos);
            auto config = std::make_unique<TDeviceConfig>();
            (void)DeviceConfigFromBytes(d->Config, *config);
            dev->SetConfig(std::move(config));
            Form->PrepareDevice(*dev);
            Mgr->AddDevice(std::move(dev));
        }
        Form->LoadMap();
        Form->resize(1000, 640);
        Form->show();
        Form->PostInit();
        Form->resize(1000, 640);
    }

    void Stop() {
        if (!Form)
            return;
        Form->StoreSettings();
        (void)DM->WriteConfig(Config);
        Form.reset();
        EXPECT_EQ(DM->CloseDB(), QString());
        DM.reset();
        Mgr.reset();
    }

    // --- what the operator makes, written through the store as the window does
    TDeviceGroup* AddGroup(const QString& Name) {
        auto g = std::make_unique<TDeviceGroup>(0, Name, 0);
        EXPECT_TRUE(DM->AddGroup(*g));
        TDeviceGroup* raw = g.get();
        Mgr->AddGroup(std::move(g));
        return raw;
    }
    TDev* AddDevice(const TDeviceConfig& Config) {
        auto dev = std::make_unique<TDev>();
        dev->SetConfig(Config);
        Form->PrepareDevice(*dev);
        EXPECT_TRUE(DM->AddDevice(*dev));
        TDev* raw = dev.get();
        Mgr->AddDevice(std::move(dev));
        return raw;
    }
    TDev* AddDevice(const QString& Name, TDeviceGroup* Group) {
        return AddDevice(DeviceConfig(Name, Group != nullptr ? Group->DBID() : 0));
    }

    TDeviceTreeModel& Model() { return *Form->TreeModel(); }
    [[nodiscard]] TDev* GetSelectedDevice() const { return Form->GetSelectionData().Device; }
    QTreeView& Tree() { return *Form->Tree(); }
    void Select(TDev* Device) { Form->SelectDevice(Device); }
    void Select(TDeviceGroup* Group) { Form->SelectGroup(Group); }
    [[nodiscard]] QString Cell(const QModelIndex& Index, int Column) const {
        return Index.siblingAtColumn(Column).data(Qt::DisplayRole).toString();
    }
    [[nodiscard]] QString GroupCell(TDeviceGroup* Group) { return Cell(Model().IndexOf(Group), 0); }
    // The names under a group node, in tree order.
    [[nodiscard]] QStringList NamesUnder(const QModelIndex& GroupIndex) {
        QStringList names;
        for (int r = 0; r < Model().rowCount(GroupIndex); ++r)
            names << Cell(Model().index(r, 0, GroupIndex), TDeviceTreeModel::colAlias);
        return names;
    }
    [[nodiscard]] TDeviceGroup* GroupNamed(const QString& Name) const {
        for (int i = 0; i < Mgr->GroupCount(); ++i)
            if (Mgr->Group(i)->Name() == Name)
                return Mgr->Group(i);
        return nullptr;
    }
    [[nodiscard]] TDev* DeviceNamed(const QString& Name) const {
        for (int i = 0; i < Mgr->Count(); ++i)
            if (Mgr->Device(i)->Config()->Name.Text() == Name)
                return Mgr->Device(i);
        return nullptr;
    }
    [[nodiscard]] const QString& Folder() const { return FFolder; }

    std::unique_ptr<TDevManager> Mgr;
    std::unique_ptr<TDM> DM;
    TConfigData Config{};
    std::unique_ptr<TMainForm> Form;

private:
    QTemporaryDir FTemp;
    QString FFolder;
    TPortLister FPorts;
};

// Mouse events delivered to the map as the platform would.
inline void MapMouse(TMap& Map, QEvent::Type Type, QPoint At, Qt::MouseButton Button,
                     Qt::MouseButtons Buttons) {
    QMouseEvent event(Type, QPointF(At), QPointF(Map.mapToGlobal(At)), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(&Map, &event);
}
inline void MapHover(TMap& Map, QPoint At) {
    MapMouse(Map, QEvent::MouseMove, At, Qt::NoButton, Qt::NoButton);
}
inline void MapClick(TMap& Map, QPoint At) {
    MapMouse(Map, QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
    MapMouse(Map, QEvent::MouseButtonRelease, At, Qt::LeftButton, Qt::NoButton);
}

// The receiver simulator serving Count receivers, started for one test;
// Ports are their TCP ports.
class Sim : public TSimProcess {
public:
    explicit Sim(int Count = 1) : TSimProcess(Count) {}
};

} // namespace mwtest
