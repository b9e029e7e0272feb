#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace xls {
namespace {

void ensureGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

template<typename T>
struct GObjectPtr {
    T *p = nullptr;
    explicit GObjectPtr(T *ptr = nullptr) : p(ptr) {}
    ~GObjectPtr()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr &) = delete;
    GObjectPtr &operator=(const GObjectPtr &) = delete;
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

bool readChildren(GsfInfile *dir, std::vector<CfbEntry> &out, int depth)
{
    if (depth > 32)
        return false;
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GError *err = nullptr;
        GObjectPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
        if (!child)
            return false;
        CfbEntry entry;
        entry.name = QString::fromUtf8(gsf_infile_name_by_index(dir, i));
        if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
            entry.isStorage = true;
            guint8 clsid[16];
            if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), clsid))
                entry.classId = QByteArray(reinterpret_cast<const char *>(clsid), 16);
            if (!readChildren(GSF_INFILE(child.get()), entry.children, depth + 1))
                return false;
        } else {
            const gsf_off_t size = gsf_input_size(child.get());
            if (size < 0 || size > (gsf_off_t(1) << 31) - 64)
                return false;
            entry.data.resize(qsizetype(size));
            if (size > 0
                && !gsf_input_read(child.get(), size_t(size), reinterpret_cast<guint8 *>(entry.data.data())))
                return false;
        }
        g_clear_error(&err);
        out.push_back(std::move(entry));
    }
    return true;
}

bool writeChildren(GsfOutfile *dir, const std::vector<CfbEntry> &entries, QString *reason)
{
    for (const CfbEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        GsfOutput *child = gsf_outfile_new_child(dir, name.constData(), e.isStorage);
        if (!child) {
            if (reason)
                *reason = QStringLiteral("impossibile creare la voce %1").arg(e.name);
            return false;
        }
        bool ok = true;
        if (e.isStorage) {
            if (e.classId.size() == 16)
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child),
                                               reinterpret_cast<const guint8 *>(e.classId.constData()));
            ok = writeChildren(GSF_OUTFILE(child), e.children, reason);
        } else if (!e.data.isEmpty()) {
            ok = gsf_output_write(child, size_t(e.data.size()),
                                  reinterpret_cast<const guint8 *>(e.data.constData()));
        }
        // Each child is closed before the next one starts: libgsf can only stream one at a time.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
        if (!ok) {
            if (reason && reason->isEmpty())
                *reason = QStringLiteral("errore di scrittura");
            return false;
        }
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
    static const char sig[8] = {char(0xD0), char(0xCF), 0x11, char(0xE0), char(0xA1), char(0xB1), 0x1A, char(0xE1)};
    return bytes.size() >= 8 && memcmp(bytes.constData(), sig, 8) == 0;
}

CfbStatus readCompoundFile(const QByteArray &bytes, CompoundFile &out)
{
    if (!hasCompoundSignature(bytes))
        return CfbStatus::NotCompound;
    ensureGsf();
    GObjectPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()),
                                                    gsf_off_t(bytes.size()), FALSE));
    GError *err = nullptr;
    GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
    g_clear_error(&err);
    if (!ole)
        return CfbStatus::Corrupt;
    out = CompoundFile{};
    guint8 clsid[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole.get()), clsid))
        out.rootClassId = QByteArray(reinterpret_cast<const char *>(clsid), 16);
    if (!readChildren(ole.get(), out.entries, 0))
        return CfbStatus::Corrupt;
    return CfbStatus::Ok;
}

static bool writeToSink(GsfOutput *sink, const CompoundFile &cf, QString *reason)
{
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    if (cf.rootClassId.size() == 16)
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), reinterpret_cast<const guint8 *>(cf.rootClassId.constData()));
    bool ok = writeChildren(ole, cf.entries, reason);
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (!ok && reason && reason->isEmpty())
        *reason = QStringLiteral("errore di scrittura");
    return ok;
}

bool writeCompoundFile(std::FILE *file, const CompoundFile &cf, QString *reason)
{
    ensureGsf();
    GsfOutput *sink = gsf_output_stdio_new_FILE("Gestione.xls", file, TRUE);
    if (!sink) {
        if (reason)
            *reason = QStringLiteral("impossibile aprire il file in scrittura");
        return false;
    }
    // Closing the compound file closes the sink too.
    bool ok = writeToSink(sink, cf, reason);
    if (!gsf_output_is_closed(sink))
        ok = gsf_output_close(sink) && ok;
    g_object_unref(sink);
    return ok;
}

QByteArray writeCompoundFileToMemory(const CompoundFile &cf, QString *reason)
{
    ensureGsf();
    GsfOutput *sink = gsf_output_memory_new();
    QByteArray out;
    if (writeToSink(sink, cf, reason)) {
        const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        const gsf_off_t size = gsf_output_size(sink);
        out = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size));
    }
    if (!gsf_output_is_closed(sink))
        gsf_output_close(sink);
    g_object_unref(sink);
    return out;
}

} // namespace xls
