#pragma once
// The frame shared by the settings dialogs: a page tree on the left, the page
// control on the right and "OK", "Default", "Cancel" along the bottom.
//
// A derived dialog builds its page control (and, usually, a tree) as direct
// children, gives every page a tag, then calls LayoutFramework() at the end of
// its constructor. The framework places the controls, fills the tree with one
// node per visible tab and keeps tree and pages in step: choosing a node shows
// its page, choosing a tab selects its node. A derived dialog's own handlers
// of the tree or the pages, connected after LayoutFramework(), run after the
// framework's.
//
// Moving values between a settings record and the controls is a contract of
// three operations: PopulateSettings (record -> controls), CollectSettings
// (controls -> record) and DefaultSettings (defaults -> the controls of one
// page). The caller populates, preselects a page, shows the dialog modally and
// collects only after "OK"; the record is never touched before that.
//
// Lives beside the window base rather than with the application's dialogs:
// the device window's settings dialog derives from it, and the application's
// dialogs sit above the device window.

#include <QDialog>
#include <QString>

class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TCustomSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCustomSettingsForm(QWidget* Parent = nullptr);

    // Puts default values into the controls of the page with this tag; -1
    // when there is no page control. "Default" calls it for the active page.
    // Empty here.
    virtual void DefaultSettings(int Tag);
    // Selects every tree node whose text equals the caption, case ignored
    // (selecting a node shows its page).
    virtual void SetPage(const QString& Caption);
    // SetPage by caption for every page carrying this tag.
    virtual void SetPage(int Tag);
    // Removes the first tree node whose text equals the caption, case
    // ignored; the page itself stays in the page control.
    virtual void HidePage(const QString& Caption);

    // Every page carries an integer tag (0 until given one).
    static void SetPageTag(QWidget* Page, int Tag);
    [[nodiscard]] static int PageTag(const QWidget* Page);
    // A tab caption as the tree shows it: a doubled ampersand, which the tab
    // shows as one, becomes a single one.
    [[nodiscard]] static QString PlainCaption(const QString& Caption);

    [[nodiscard]] QTabWidget* Fpc() const { return FPages; }
    [[nodiscard]] QTreeWidget* Ftv() const { return FTree; }
    [[nodiscard]] QPushButton* OKButton() const { return FOK; }
    [[nodiscard]] QPushButton* DefaultButton() const { return FDefault; }
    [[nodiscard]] QPushButton* CancelButton() const { return FCancel; }
    // Tag of the active page, -1 without a page control.
    [[nodiscard]] int ActivePageTag() const;

    // Confirming goes through the close check first; a failed check keeps
    // the dialog open.
    void done(int Result) override;

protected:
    // Finds the tree and the page control among the direct children, places
    // them and the three buttons, and fills the tree. Call once, at the end
    // of the derived constructor, after the pages exist.
    void LayoutFramework();
    // The close check, asked only when the dialog is being confirmed.
    [[nodiscard]] virtual bool FormClose() { return true; }

    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FillTree();
    void PlaceControls();
    void TreeSelectionChanged(QTreeWidgetItem* Current);
    void ActivePageChanged(int Index);

    QTabWidget* FPages = nullptr;
    QTreeWidget* FTree = nullptr;
    QPushButton* FOK = nullptr;
    QPushButton* FDefault = nullptr;
    QPushButton* FCancel = nullptr;
    bool FCentred = false;
};

// The typed half of the contract, for a dialog that edits one kind of record.
// The base versions do nothing; a derived dialog calls them first and then
// handles its own controls.
template <class TRecord> class TCustomSettingsFormOf : public TCustomSettingsForm {
public:
    using TCustomSettingsForm::TCustomSettingsForm;
    virtual void PopulateSettings(const TRecord& Settings) { (void)Settings; }
    virtual void CollectSettings(TRecord& Settings) { (void)Settings; }
};
