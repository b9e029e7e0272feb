#pragma once

#include <QWidget>

class QCheckBox;
class QLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace gestione {

class XPButton;

namespace fields {
class Clock;
}

// The membership window. Its fields have no behaviour of their own; it shows the clock in `Label2`
// and goes back to the menu with `XPButton2` "Chiudi" or with its close box, which does the same.
class Tesseramento : public QWidget
{
    Q_OBJECT
public:
    explicit Tesseramento(QWidget *parent = nullptr);

    QComboBox *Combo3, *Combo2, *Combo1;
    QLineEdit *Text6, *Text5, *Text4, *Text2, *Text1, *Text3;
    QCheckBox *Check1;
    QListWidget *ListView3;
    QLabel *Label2; // the clock
    // The fields' captions, in the order of the screen: "Anno" to "Tesserato".
    QLabel *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10;
    QLabel *Label14; // the footer
    XPButton *XPButton2;
    QTimer *Timer2;
    fields::Clock *clock;

signals:
    // The window is left: the menu shows itself again.
    void closeRequested();

private slots:
    void XPButton2_Click();

private:
    void buildControls();
    QLayout *buildFields();
};

} // namespace gestione
