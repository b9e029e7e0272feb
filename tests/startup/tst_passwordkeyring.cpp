// A changed workbook password remembered in the system's store of secrets. On Linux run twice by CTest:
// inside a D-Bus session of its own with gnome-keyring (GESTIONE_TEST_KEYRING=available), and with no
// session bus at all (GESTIONE_TEST_KEYRING=none); on Windows with the Credential Manager (available).
#include "PasswordKeyring.h"
#include "RecordingDialogs.h"
#include "StartupSession.h"
#include "TestFiles.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"

#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;
using Outcome = StartupSession::Outcome;

static const QString Changed = QStringLiteral("Cambiata-7");

class TestPasswordKeyring : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_book;
    const bool m_available = qEnvironmentVariable("GESTIONE_TEST_KEYRING") == QLatin1String("available");
    PasswordKeyring m_keyring{QStringLiteral("Gestione-prove")};

    Outcome start(RecordingDialogs &dialogs)
    {
        StartupSession session(&dialogs);
        session.setKeyring(&m_keyring);
        const Outcome outcome = session.load(m_dir->path());
        session.endWithoutSaving();
        return outcome;
    }

    // Files under `folder` whose bytes hold the password in clear (UTF-8 or UTF-16).
    static QStringList filesHolding(const QString &folder, const QString &secret)
    {
        QStringList found;
        const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = fileBytes(path);
            if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16))
                found << path;
        }
        return found;
    }

private slots:
    void init()
    {
        qunsetenv("GESTIONE_PASSWORD");
        m_dir = std::make_unique<QTemporaryDir>();
        m_book = workbookPath(m_dir->path());
        Error error;
        QVERIFY(WorkbookFile::create(m_book, Changed, &error));
    }
    void cleanup() { m_keyring.forget(m_book); }

    void rememberedPasswordIsUsedAtTheNextStart()
    {
        if (!m_available)
            QSKIP("needs the keyring");
        RecordingDialogs first;
        first.answers = {Changed};
        first.remember = true;
        QCOMPARE(start(first), Outcome::Ready);
        QCOMPARE(first.prompts.size(), 1);
        QCOMPARE(first.messages.size(), size_t(0));
        QCOMPARE(m_keyring.read(m_book), std::optional<QString>(Changed));

        RecordingDialogs next; // would give up if asked
        QCOMPARE(start(next), Outcome::Ready);
        QCOMPARE(next.prompts.size(), 0);

        // In the keyring only: no file of the user's or of the workbook's folder holds it in clear. On
        // Windows the user's files are the program's own in AppData, and its settings in the registry
        // (under wine the rest of the profile links to the Linux home).
#ifdef Q_OS_WIN
        for (const auto where : {QStandardPaths::AppDataLocation, QStandardPaths::AppLocalDataLocation})
            QCOMPARE(filesHolding(QStandardPaths::writableLocation(where), Changed), QStringList());
        QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
        for (const QString &key : registry.allKeys())
            QVERIFY2(!registry.value(key).toString().contains(Changed), qPrintable(key));
#else
        QCOMPARE(filesHolding(QDir::homePath(), Changed), QStringList());
#endif
        QCOMPARE(filesHolding(m_dir->path(), Changed), QStringList());
    }

    void notRememberedUnlessTicked()
    {
        if (!m_available)
            QSKIP("needs the keyring");
        RecordingDialogs first;
        first.answers = {Changed};
        QCOMPARE(start(first), Outcome::Ready);
        QCOMPARE(m_keyring.read(m_book), std::nullopt);
        RecordingDialogs next;
        QCOMPARE(start(next), Outcome::Cancelled);
        QCOMPARE(next.prompts.size(), 1);
    }

    void staleRememberedPasswordIsForgottenAndAskedFor()
    {
        if (!m_available)
            QSKIP("needs the keyring");
        QVERIFY(m_keyring.write(m_book, QStringLiteral("Vecchia-1")));
        RecordingDialogs dialogs;
        dialogs.answers = {Changed};
        QCOMPARE(start(dialogs), Outcome::Ready);
        QCOMPARE(dialogs.prompts.size(), 1);
        QCOMPARE(m_keyring.read(m_book), std::nullopt);
    }

    void withoutKeyringThePromptStillWorks()
    {
        if (m_available)
            QSKIP("needs no keyring");
        QVERIFY(!m_keyring.write(m_book, Changed));
        QCOMPARE(m_keyring.read(m_book), std::nullopt);

        RecordingDialogs first;
        first.answers = {Changed};
        first.remember = true;
        QCOMPARE(start(first), Outcome::Ready);
        QCOMPARE(first.prompts.size(), 1);
        // Told that it was not remembered, rather than left to believe it was.
        QCOMPARE(first.messages.size(), size_t(1));
        QVERIFY(first.messages[0].text.startsWith(QStringLiteral("La password non è stata ricordata")));

        RecordingDialogs next;
        next.answers = {Changed};
        QCOMPARE(start(next), Outcome::Ready);
        QCOMPARE(next.prompts.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPasswordKeyring)
#include "tst_passwordkeyring.moc"
