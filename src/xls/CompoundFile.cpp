#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <QIODevice>
#include <QLibrary>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace gestione::xls {
namespace {

// libgsf is opened on first use rather than linked: with glib, gio and libxml2 behind it, loading
// it at exec would add milliseconds to every start, before the first window could be drawn.
struct Gsf
{
    decltype(&gsf_init) init;
    decltype(&gsf_input_memory_new) input_memory_new;
    decltype(&gsf_infile_msole_new) infile_msole_new;
    decltype(&gsf_infile_msole_get_class_id) infile_msole_get_class_id;
    decltype(&gsf_infile_num_children) infile_num_children;
    decltype(&gsf_infile_child_by_index) infile_child_by_index;
    decltype(&gsf_infile_name_by_index) infile_name_by_index;
    decltype(&gsf_input_size) input_size;
    decltype(&gsf_input_read) input_read;
    decltype(&gsf_input_seek) input_seek;
    decltype(&gsf_output_get_type) output_get_type;
    decltype(&gsf_outfile_msole_new) outfile_msole_new;
    decltype(&gsf_outfile_msole_set_class_id) outfile_msole_set_class_id;
    decltype(&gsf_outfile_new_child) outfile_new_child;
    decltype(&gsf_output_write) output_write;
    decltype(&gsf_output_close) output_close;
    decltype(&gsf_output_is_closed) output_is_closed;
    decltype(&g_object_new) object_new;
    decltype(&g_object_unref) object_unref;
    decltype(&g_error_free) error_free;
    GType deviceOutputType = 0;
};

// A GsfOutput that writes to a QIODevice, so that the compound file goes straight to the file being
// saved (or to a buffer) without a copy of it in memory.
//
// The first refusal of the device is kept and every later write and seek is taken without touching
// the device. libgsf itself goes on as if the bytes had been written: its closing step computes the
// sector tables from the offsets it believes written, and with writes that fail those offsets stop
// moving, so the tables come out wrong (a count below zero, then billions of entries to write)
// and the close never ends. Pretending keeps its sums right; the caller sees the refusal after.
struct Refusal
{
    bool refused = false; // nothing more goes to the device
    int err = 0;
    QString text;
};

struct DeviceOutput
{
    GsfOutput base;
    QIODevice *device;
    qint64 origin; // where the compound file starts on the device
    Refusal *refusal;
};

void refuse(DeviceOutput *out)
{
    out->refusal->refused = true;
    out->refusal->err = errno;
    out->refusal->text = out->device->errorString();
}

gboolean deviceOutputClose(GsfOutput *)
{
    return TRUE; // the device belongs to the caller, who commits or closes it
}

gboolean deviceOutputWrite(GsfOutput *output, size_t size, const guint8 *data)
{
    auto *out = reinterpret_cast<DeviceOutput *>(output);
    while (size > 0 && !out->refusal->refused) {
        errno = 0;
        const qint64 written = out->device->write(reinterpret_cast<const char *>(data), qint64(size));
        if (written <= 0) {
            refuse(out);
            break;
        }
        data += written;
        size -= size_t(written);
    }
    return TRUE;
}

gboolean deviceOutputSeek(GsfOutput *output, gsf_off_t offset, GSeekType whence)
{
    auto *out = reinterpret_cast<DeviceOutput *>(output);
    gsf_off_t to = offset;
    if (whence == G_SEEK_CUR)
        to += output->cur_offset;
    else if (whence == G_SEEK_END)
        to += output->cur_size;
    if (out->refusal->refused)
        return TRUE;
    errno = 0;
    if (out->device->isSequential() || !out->device->seek(out->origin + qint64(to)))
        refuse(out);
    return TRUE;
}

void deviceOutputClassInit(gpointer klass, gpointer)
{
    auto *c = static_cast<GsfOutputClass *>(klass);
    c->Close = deviceOutputClose;
    c->Write = deviceOutputWrite;
    c->Seek = deviceOutputSeek;
}

template<typename F>
bool resolve(QLibrary *lib, const char *name, F &out)
{
    out = reinterpret_cast<F>(lib->resolve(name));
    return out != nullptr;
}

// How deep this thread is in calls to libgsf: what glib logs meanwhile is libgsf's.
thread_local int insideGsf = 0;
decltype(&g_log_default_handler) defaultLogHandler = nullptr;

void quietLog(const gchar *, GLogLevelFlags, const gchar *, gpointer) { }

void quietWithinGsf(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
    if (insideGsf == 0)
        defaultLogHandler(domain, level, message, data);
}

struct WithinGsf
{
    WithinGsf() { ++insideGsf; }
    ~WithinGsf() { --insideGsf; }
    WithinGsf(const WithinGsf &) = delete;
    WithinGsf &operator=(const WithinGsf &) = delete;
};

const Gsf *gsf()
{
    static Gsf table;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded (QLibrary's destructor leaves the library loaded): glib's types registered
        // below live as long as the process.
        static QLibrary library(QStringLiteral("gsf-1"), 114);
        QLibrary *lib = &library;
        if (!lib->load())
            return;
        Gsf &t = table;
        ok = resolve(lib, "gsf_init", t.init) && resolve(lib, "gsf_input_memory_new", t.input_memory_new)
            && resolve(lib, "gsf_infile_msole_new", t.infile_msole_new)
            && resolve(lib, "gsf_infile_msole_get_class_id", t.infile_msole_get_class_id)
            && resolve(lib, "gsf_infile_num_children", t.infile_num_children)
            && resolve(lib, "gsf_infile_child_by_index", t.infile_child_by_index)
            && resolve(lib, "gsf_infile_name_by_index", t.infile_name_by_index)
            && resolve(lib, "gsf_input_size", t.input_size) && resolve(lib, "gsf_input_read", t.input_read)
            && resolve(lib, "gsf_input_seek", t.input_seek)
            && resolve(lib, "gsf_output_get_type", t.output_get_type)
            && resolve(lib, "gsf_outfile_msole_new", t.outfile_msole_new)
            && resolve(lib, "gsf_outfile_msole_set_class_id", t.outfile_msole_set_class_id)
            && resolve(lib, "gsf_outfile_new_child", t.outfile_new_child)
            && resolve(lib, "gsf_output_write", t.output_write)
            && resolve(lib, "gsf_output_close", t.output_close)
            && resolve(lib, "gsf_output_is_closed", t.output_is_closed)
            && resolve(lib, "g_object_new", t.object_new) && resolve(lib, "g_object_unref", t.object_unref)
            && resolve(lib, "g_error_free", t.error_free);
        decltype(&g_type_register_static_simple) registerType = nullptr;
        ok = ok && resolve(lib, "g_type_register_static_simple", registerType);
        if (!ok)
            return;
        t.init();
        t.deviceOutputType
            = registerType(t.output_get_type(), "GestioneDeviceOutput", sizeof(GsfOutputClass),
                           deviceOutputClassInit, sizeof(DeviceOutput), nullptr, GTypeFlags(0));
        // libgsf complains on stderr about the damaged files it refuses, partly in its own domains and
        // partly in glib's default one; we report those files ourselves, in Italian.
        decltype(&g_log_set_handler) setHandler = nullptr;
        if (resolve(lib, "g_log_set_handler", setHandler)
            && resolve(lib, "g_log_default_handler", defaultLogHandler)) {
            const auto flags = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE
                                              | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
            for (const char *domain : {"libgsf:msole", "libgsf"})
                setHandler(domain, flags, quietLog, nullptr);
            // Other code in this process that logs there keeps glib's usual output.
            setHandler(nullptr, flags, quietWithinGsf, nullptr);
        }
    });
    return ok ? &table : nullptr;
}

// The GObject casts without their type checks, which would need more of glib at link time.
template<typename To, typename From>
To *as(From *p)
{
    return reinterpret_cast<To *>(p);
}

template<typename T>
struct GObjectPtr
{
    T *p = nullptr;
    explicit GObjectPtr(T *ptr = nullptr)
        : p(ptr)
    { }
    ~GObjectPtr()
    {
        if (p)
            gsf()->object_unref(p);
    }
    GObjectPtr(const GObjectPtr &) = delete;
    GObjectPtr &operator=(const GObjectPtr &) = delete;
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Where the stream lies in `bytes` when its blocks follow each other there, else -1. libgsf hands
// out its blocks where they lie when they are contiguous, and copies them otherwise; asked a piece
// at a time, so that a scattered stream costs no copy of its whole.
qsizetype placeInFile(const Gsf &g, GsfInput *child, gsf_off_t size, const QByteArray &bytes)
{
    constexpr gsf_off_t Piece = 1 << 20;
    const char *start = nullptr;
    for (gsf_off_t done = 0; done < size; done += Piece) {
        const size_t n = size_t(std::min(Piece, size - done));
        const char *p = reinterpret_cast<const char *>(g.input_read(child, n, nullptr));
        if (!p || p < bytes.constData() || p + n > bytes.constData() + bytes.size()
            || (start && p != start + done))
            return -1;
        if (!start)
            start = p;
    }
    return start ? start - bytes.constData() : -1;
}

bool readChildren(const Gsf &g, GsfInfile *dir, std::vector<CfbEntry> &out, int depth,
                  const QByteArray &bytes, QStringList &inPlace)
{
    if (depth > 32)
        return false;
    const int n = g.infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GObjectPtr<GsfInput> child(g.infile_child_by_index(dir, i));
        if (!child)
            return false;
        CfbEntry entry;
        entry.name = QString::fromUtf8(g.infile_name_by_index(dir, i));
        // Every child of an OLE2 directory is an infile; only storages have a list of children.
        GsfInfile *sub = as<GsfInfile>(child.get());
        if (g.infile_num_children(sub) >= 0) {
            entry.isStorage = true;
            guint8 clsid[16];
            if (g.infile_msole_get_class_id(as<GsfInfileMSOle>(sub), clsid))
                entry.classId = QByteArray(reinterpret_cast<const char *>(clsid), 16);
            if (!readChildren(g, sub, entry.children, depth + 1, bytes, inPlace))
                return false;
        } else {
            const gsf_off_t size = g.input_size(child.get());
            if (size < 0 || size > (gsf_off_t(1) << 31) - 64)
                return false;
            if (depth == 0 && inPlace.contains(entry.name, Qt::CaseInsensitive)) {
                inPlace.clear(); // the first one only
                entry.inFileAt = placeInFile(g, child.get(), size, bytes);
                if (entry.inFileAt >= 0) {
                    entry.inFileSize = qsizetype(size);
                    out.push_back(std::move(entry));
                    continue;
                }
                if (g.input_seek(child.get(), 0, G_SEEK_SET))
                    return false;
            }
            entry.data.resize(qsizetype(size));
            if (size > 0
                && !g.input_read(child.get(), size_t(size), reinterpret_cast<guint8 *>(entry.data.data())))
                return false;
        }
        out.push_back(std::move(entry));
    }
    return true;
}

// On failure *reason says why, for the text of the error.
bool writeChildren(const Gsf &g, GsfOutfile *dir, const std::vector<CfbEntry> &entries, QString *reason)
{
    for (const CfbEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        GsfOutput *child = g.outfile_new_child(dir, name.constData(), e.isStorage);
        if (!child) {
            *reason = QStringLiteral("impossibile creare la voce %1").arg(e.name);
            return false;
        }
        bool ok = true;
        if (e.isStorage) {
            if (e.classId.size() == 16)
                g.outfile_msole_set_class_id(as<GsfOutfileMSOle>(child),
                                             reinterpret_cast<const guint8 *>(e.classId.constData()));
            ok = writeChildren(g, as<GsfOutfile>(child), e.children, reason);
        } else if (!e.data.isEmpty()) {
            ok = g.output_write(child, size_t(e.data.size()),
                                reinterpret_cast<const guint8 *>(e.data.constData()));
        }
        // Each child is closed before the next one starts: libgsf can only stream one at a time.
        ok = g.output_close(child) && ok;
        g.object_unref(child);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

CfbEntry *CompoundFile::find(const QString &name)
{
    for (CfbEntry &e : entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

const CfbEntry *CompoundFile::find(const QString &name) const
{
    return const_cast<CompoundFile *>(this)->find(name);
}

bool hasCompoundSignature(const QByteArray &bytes)
{
    static const char sig[8]
        = {char(0xD0), char(0xCF), 0x11, char(0xE0), char(0xA1), char(0xB1), 0x1A, char(0xE1)};
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), sig, 8) == 0;
}

QString missingLibraryDetail()
{
    return QStringLiteral("manca la libreria libgsf (pacchetto libgsf-1-114)");
}

bool readCompoundFile(const QByteArray &bytes, CompoundFile &out, const QString &fileName, Error *error,
                      const QStringList &inPlace)
{
    if (!hasCompoundSignature(bytes))
        return failWith(error, ErrorCode::NotAWorkbook, fileName);
    const Gsf *g = gsf();
    if (!g)
        return failWith(error, ErrorCode::FileUnreadable, fileName, missingLibraryDetail());
    const WithinGsf within;
    GObjectPtr<GsfInput> input(g->input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()),
                                                   gsf_off_t(bytes.size()), FALSE));
    GError *err = nullptr;
    GObjectPtr<GsfInfile> ole(g->infile_msole_new(input.get(), &err));
    if (err)
        g->error_free(err);
    if (!ole)
        return failWith(error, ErrorCode::Corrupt, fileName);
    out = CompoundFile{};
    guint8 clsid[16];
    if (g->infile_msole_get_class_id(as<GsfInfileMSOle>(ole.get()), clsid))
        out.rootClassId = QByteArray(reinterpret_cast<const char *>(clsid), 16);
    QStringList wanted = inPlace;
    if (!readChildren(*g, ole.get(), out.entries, 0, bytes, wanted))
        return failWith(error, ErrorCode::Corrupt, fileName);
    return true;
}

bool writeCompoundFile(QIODevice *device, const CompoundFile &cf, const QString &fileName, Error *error)
{
    const Gsf *g = gsf();
    if (!g)
        return failWith(error, ErrorCode::WriteFailed, fileName, missingLibraryDetail());
    const WithinGsf within;
    GObjectPtr<GsfOutput> sink(static_cast<GsfOutput *>(g->object_new(g->deviceOutputType, nullptr)));
    auto *out = reinterpret_cast<DeviceOutput *>(sink.get());
    Refusal refusal;
    out->device = device;
    out->origin = device->pos();
    out->refusal = &refusal;

    QString reason;
    GsfOutfile *ole = g->outfile_msole_new(sink.get());
    if (cf.rootClassId.size() == 16)
        g->outfile_msole_set_class_id(as<GsfOutfileMSOle>(ole),
                                      reinterpret_cast<const guint8 *>(cf.rootClassId.constData()));
    bool ok = writeChildren(*g, ole, cf.entries, &reason);
    ok = g->output_close(as<GsfOutput>(ole)) && ok;
    g->object_unref(ole);
    if (!g->output_is_closed(sink.get()))
        ok = g->output_close(sink.get()) && ok;
    if (ok && !refusal.refused)
        return true;
    if (reason.isEmpty())
        reason = refusal.text.isEmpty() || refusal.text == QLatin1String("Unknown error")
            ? QStringLiteral("errore di scrittura")
            : refusal.text;
    // For the caller that says a file's failure with the system's reason.
    errno = refusal.err;
    return failWith(error, ErrorCode::WriteFailed, fileName, reason);
}

} // namespace gestione::xls
