#pragma once
// What assistive technology sees of the map: a list named "Map" (or the name
// the window gives it) whose description says what is shown, with one named
// child per marker (the receiver's name; its connection state as the
// description), in collection order, selected when active.
//
// Markers are not objects of their own, so a child stands for a position in
// the collection and reads the marker there whenever asked: after the markers
// are rebuilt, a child never reaches a freed one.

#include <QAccessibleWidget>

#include <vector>

class TMap;
class TMapItem;

// Registers the factory that gives every TMap its accessible interface
// (once per process).
void InstallMapAccessibility();

class TMapAccessible : public QAccessibleWidget {
public:
    explicit TMapAccessible(TMap* Map);
    ~TMapAccessible() override;

    [[nodiscard]] QString text(QAccessible::Text Kind) const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int Index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* Child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int X, int Y) const override;

    [[nodiscard]] TMap* Map() const;

private:
    mutable std::vector<QAccessible::Id> FChildren;
};

class TMapItemAccessible : public QAccessibleInterface {
public:
    TMapItemAccessible(TMap* Map, int Index);

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text Kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override;

    [[nodiscard]] int Index() const { return FIndex; }

private:
    [[nodiscard]] TMapItem* Item() const;

    TMap* FMap;
    int FIndex;
};
