#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QTimer;

namespace gestione {

class XPButton;

namespace fields {
class Clock;
}

// The association's own particulars: a typing surface placed by a table of twips. It reads and
// writes nothing of the workbook; what is typed stays for the whole run.
class Intestazione : public QWidget
{
    Q_OBJECT
public:
    explicit Intestazione(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11;
    QLineEdit *Text1, *Text2, *Text3, *Text4, *Text5, *Text6, *Text7, *Text8, *Text9, *Text10, *Text11;
    XPButton *XPButton9, *XPButton1;
    QLabel *Label14; // the footer, then the clock
    QLabel *Label15, *Label16;
    QTimer *Timer2;
    fields::Clock *clock;

    // Each box with its label above it, in screen order: the box's left, top and width in twips. Every
    // label and box is RowHeight high; the label stands LabelAbove higher than its box.
    struct Field
    {
        QLabel *Intestazione::*label;
        QLineEdit *Intestazione::*box;
        int left, top, width;
    };
    static const std::array<Field, 11> Fields;
    static constexpr int RowHeight = 375;
    static constexpr int LabelAbove = 240;

signals:
    // The screen is left: the menu shows itself again.
    void closeRequested();

private slots:
    void XPButton9_Click();
    void XPButton1_Click();

private:
    void buildControls();
    void makeControls();
    void layOut();
};

} // namespace gestione
