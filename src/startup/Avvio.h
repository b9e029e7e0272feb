#pragma once

#include "StartupSession.h"
#include "WindowRecipe.h"

#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;

namespace gestione {

class XPButton;

// A picture that reports a press of the mouse.
class PictureBox : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void MouseDown();

protected:
    void mousePressEvent(QMouseEvent *e) override;
};

// The start-up window: the conditions of use. It keeps the host and the open workbook for the
// whole run, hidden once the conditions are accepted.
class Avvio : public QWidget
{
    Q_OBJECT
public:
    explicit Avvio(StartupDialogs *dialogs, QWidget *parent = nullptr);
    // Takes a session whose loading steps already ran.
    explicit Avvio(std::unique_ptr<StartupSession> session, QWidget *parent = nullptr);
    ~Avvio() override;

    // The loading steps; the window may be shown only when this gives Ready.
    StartupSession::Outcome load(const QString &applicationFolder);

    StartupSession &session() { return *m_session; }
    WorkbookStore *store() const { return m_session->store(); }

    // The window shown on acceptance (the main menu); created on first use and kept.
    void setNextWindowFactory(std::function<QWidget *()> factory) { m_nextFactory = std::move(factory); }
    QWidget *nextWindow() const { return m_next; }
    // How the author's page is opened; the desktop's handler unless replaced.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

    bool isAccepted() const { return m_accepted; }
    bool hasEnded() const { return m_ended; }

    // The window's size, in twips.
    static constexpr recipe::Twips Frame{0, 0, 6300, 4380};

    QPlainTextEdit *Text41;
    XPButton *XPButton2;
    QLabel *Label1;
    PictureBox *Image1;
    QLabel *Label14;

public slots:
    // Alerts off, save, close, quit, locks released, end. Closing this window runs it.
    void orderlyStop();
    // The end without saving, for ways out after acceptance; the locks are released all the same.
    void endWithoutSaving();

signals:
    // The program should end now with this exit code.
    void programEnded(int exitCode);
    void firstPainted();

protected:
    void closeEvent(QCloseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private slots:
    void XPButton2_Click();
    void Image1_MouseDown();

private:
    void buildControls();

    std::unique_ptr<StartupSession> m_session;
    std::function<QWidget *()> m_nextFactory;
    std::function<bool(const QUrl &)> m_openUrl;
    QWidget *m_next = nullptr;
    bool m_accepted = false;
    bool m_ended = false;
    bool m_painted = false;
};

// The picture of Image1: a small globe, drawn here rather than shipped as a file.
QPixmap authorSitePicture(int size, qreal pixelRatio = 1);

} // namespace gestione
