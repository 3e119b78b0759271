#pragma once
// An IPv4 address entered as four small byte fields with dots between them.
//
// Digits and Backspace go into a field; a typed "." moves on to the next
// field; anything else typed is swallowed. A field that loses the focus shows
// its number reduced to a byte (300 becomes 44). Value reads the four fields
// as bytes, first field in the most significant byte, whatever a field still
// holds while it is being typed in; an empty field reads as 0.

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>

class TIPEdit;

// One byte field: at most three digits, centred, borderless.
class TIPByteEdit : public QLineEdit {
    Q_OBJECT
public:
    TIPByteEdit(TIPEdit* Owner, int Index);

    // The field's number reduced to a byte; an empty field is 0.
    [[nodiscard]] uint8_t ByteValue() const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    TIPEdit* FOwner;
    int FIndex;
};

class TIPEdit : public QWidget {
    Q_OBJECT
public:
    explicit TIPEdit(QWidget* Parent = nullptr);
    // The fields go after this part of the control: they must not report
    // changes to it while they are freed.
    ~TIPEdit() override;

    // The address, first field in the most significant byte.
    [[nodiscard]] uint32_t Value() const;
    // Fills the fields from the fourth to the first with the low byte.
    void SetValue(uint32_t Value);
    // The four fields joined with ".".
    [[nodiscard]] QString Text() const;
    // Takes up to four dot-separated numbers, each reduced to a byte.
    void SetText(const QString& Text);

    void SetEnabled(bool Value);
    [[nodiscard]] bool MyEnabled() const { return FMyEnabled; }

    [[nodiscard]] TIPByteEdit* Field(int Index) const { return FFields[static_cast<size_t>(Index)]; }
    [[nodiscard]] QLabel* Dot(int Index) const { return FDots[static_cast<size_t>(Index)]; }
    // Set while a typed "." moves the focus, so that move is no click.
    [[nodiscard]] bool InternalMove() const { return FInternalMove; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void Changed();
    void Clicked();
    void DoubleClicked();
    void Entered();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;

private:
    friend class TIPByteEdit;
    void FocusNext(int Index);
    void FieldClicked();
    void LayoutFields();

    std::array<TIPByteEdit*, 4> FFields{};
    std::array<QLabel*, 4> FDots{};
    bool FMyEnabled = true;
    bool FInternalMove = false;
};
