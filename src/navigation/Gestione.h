#pragma once

#include "Dialogs.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace gestione {

class XPButton;

namespace fields {
class Clock;
}

// The main menu. It opens the other screens (each created on first use and kept), hiding itself;
// each screen brings it back with showMenu(). Its own close box is refused: the way out is
// `XPButton3` "Esci", which only asks for the program's orderly stop through exitRequested().
class Gestione : public QWidget
{
    Q_OBJECT
public:
    // The screens the menu opens.
    enum class Screen { Tesseramento, Anagrafe, Intestazione };
    // Creates a screen the first time it is opened. The window is returned without a parent and the
    // menu owns it from then on; the factory connects the screen's closeRequested() to
    // menu->showMenu(). The program's are in ScreenFactories; a screen without one is not opened.
    using ScreenFactory = std::function<QWidget *(Gestione *menu)>;

    explicit Gestione(QWidget *parent = nullptr);
    ~Gestione() override;

    // Notices go through here; the default is a message box over the menu. Tests put a recorder
    // here; nullptr brings the boxes back.
    void setDialogs(Dialogs *dialogs);
    void setScreenFactory(Screen screen, ScreenFactory factory);
    // The screen once it was opened, else nullptr.
    QWidget *screen(Screen screen) const;

    // What every showing of the menu does: the commands of the work not built here disabled and the
    // frame Frame4 hidden.
    void runActivationSteps();

    XPButton *XPButton1, *XPButton2, *XPButton3, *XPButton4, *XPButton5;
    XPButton *XPButton6, *XPButton7, *XPButton8, *XPButton9, *XPButton10;
    QGroupBox *Frame4;
    QComboBox *Combo1, *Combo2, *Combo3, *Combo4, *Combo5;
    QLineEdit *Text1, *Text2, *Text3, *Text4, *Text5;
    XPButton *Command1, *Command9, *Command13, *Command3, *Command2;
    QLabel *Label1, *Label28, *Label38, *Label39, *Label40, *Label53, *Label54;
    QLabel *Label15; // the clock
    QLabel *Label14; // the footer
    QTimer *Timer2;
    fields::Clock *clock;

public slots:
    // Shows the menu again (the way back from every screen it opened).
    void showMenu();

signals:
    // "Esci": the owner runs the orderly stop (save, close, release, end).
    void exitRequested();

protected:
    void showEvent(QShowEvent *e) override;

private slots:
    void XPButton1_Click();
    void XPButton2_Click();
    void XPButton3_Click();
    void XPButton4_Click();
    void XPButton5_Click();
    void XPButton6_Click();
    void XPButton8_Click();
    void XPButton9_Click();
    void Command2_Click();

private:
    void buildControls();
    QLayout *buildButtons();
    void buildFrame();
    void notifyUpdating();
    void openScreen(Screen screen);

    MessageBoxDialogs m_boxes{this};
    Dialogs *m_dialogs = &m_boxes;
    ScreenFactory m_factories[3];
    std::unique_ptr<QWidget> m_screens[3];
};

} // namespace gestione
