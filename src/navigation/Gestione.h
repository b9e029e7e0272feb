#pragma once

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
class Tesseramento;

namespace fields {
class Clock;
}

// The main menu. It opens the other screens (each created on first use and
// kept), hiding itself; they bring it back with showMenu(). Its own close box
// is refused: the way out is `XPButton3` "Esci", which only asks for the
// program's orderly stop through exitRequested().
class Gestione : public QWidget
{
    Q_OBJECT
public:
    // Shows a notice; the default is a modal message box with an OK button
    // and no icon. Tests put a recorder here.
    using Notifier = std::function<void(QWidget *parent, const QString &title, const QString &text)>;
    // Creates a screen the first time it is opened. The window is returned
    // without a parent and the menu owns it from then on; the factory
    // connects the screen's own close button to menu->showMenu().
    using ScreenFactory = std::function<QWidget *(Gestione *menu)>;

    explicit Gestione(QWidget *parent = nullptr);
    ~Gestione() override;

    void setNotifier(Notifier notifier);
    // The member screen `Anagrafe` (`XPButton4`) and the association screen
    // `Intestazione` (`XPButton5`). Until one is set, its button does nothing.
    void setMemberScreenFactory(ScreenFactory factory) { m_memberFactory = std::move(factory); }
    void setAssociationScreenFactory(ScreenFactory factory) { m_associationFactory = std::move(factory); }

    // The screens created so far (nullptr before their first opening).
    Tesseramento *tesseramento() const { return m_tesseramento.get(); }
    QWidget *memberScreen() const { return m_memberScreen.get(); }
    QWidget *associationScreen() const { return m_associationScreen.get(); }

    // Steps 1 to 4 of the menu's activation; run each time the menu is shown.
    void runActivationSteps();

    // Shows `window` without making it modal, raised and active.
    static void showWindow(QWidget *window);

    // Controls, named as on the screen.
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

private:
    void notifyUpdating();
    void openTesseramento();
    void openScreen(std::unique_ptr<QWidget> &screen, const ScreenFactory &factory);
    void openWindow(QWidget *window);

    Notifier m_notifier;
    ScreenFactory m_memberFactory;
    ScreenFactory m_associationFactory;
    std::unique_ptr<Tesseramento> m_tesseramento;
    std::unique_ptr<QWidget> m_memberScreen;
    std::unique_ptr<QWidget> m_associationScreen;
};

} // namespace gestione
