#pragma once

#include "Dialogs.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace gestione {

class WorkbookStore;
class XPButton;

namespace fields {
class Clock;
}

// The member screen: a typing surface for a member's particulars. It loads nothing and saves
// nothing, except that leaving `Text10` for the first time writes its text into Anagrafe!IV1 and
// locks the field for the rest of the run.
class Anagrafe : public QWidget
{
    Q_OBJECT
public:
    explicit Anagrafe(WorkbookStore *store, QWidget *parent = nullptr);

    // Failed writes are reported through here; the default is a message box over the screen.
    // nullptr brings the boxes back.
    void setDialogs(Dialogs *dialogs);

    QLabel *Label15;
    std::array<QLineEdit *, 2> Text1; // a control array: Text1[0] and Text1[1]
    QLineEdit *Text2, *Text3, *Text4, *Text5, *Text6, *Text7, *Text8, *Text9, *Text10, *Text11;
    QLineEdit *Text12, *Text13, *Text14, *Text15, *Text16;
    QCheckBox *Check1, *Check2;
    QComboBox *Combo1, *Combo2, *Combo3;
    QLabel *Label1, *Label2;
    XPButton *XPButton1, *XPButton2;
    QLabel *Label14; // the footer, then the clock
    QLabel *Picture1;
    QTimer *Timer2;
    fields::Clock *clock;

    // The sheet and cell that leaving `Text10` writes.
    static inline const QString TargetSheet = QStringLiteral("Anagrafe");
    static inline const QString TargetCell = QStringLiteral("IV1");

signals:
    // The screen is left: the menu shows itself again.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private slots:
    void XPButton2_Click();
    void Text10_LostFocus();

private:
    void buildControls();
    void makeControls();
    void giveBehaviours();
    void layOut();

    WorkbookStore *m_store;
    MessageBoxDialogs m_boxes{this};
    Dialogs *m_dialogs = &m_boxes;
};

} // namespace gestione
