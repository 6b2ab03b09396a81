/*
 * Stores links and camera names in a SQLite file that is opened anew for each operation. The data
 * methods build a Bracket, run their statements through its exec and copy out its ok flag; the
 * Bracket's destructor then commits and closes. Passwords pass through the cipher on the way in
 * and out. The mutex is not recursive, so no operation may start while another Bracket lives on
 * the same thread, and signals are emitted after the Bracket's scope has ended.
 */
#include "DBTool.h"

#include "LogCategories.h"
#include "StoredPasswordCipher.h"
#include "system/Paths.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

const QString kPresetTriggerTime = QStringLiteral("PresetTriggerTime");
const QString kReturnToPreset0Time = QStringLiteral("ReturnToPreset0Time");
const QString kCameraPassword = QStringLiteral("CameraPassword");

// The column order here is the one linkColumns() lists, so a change to one needs the other. SQLite
// does not enforce the varchar lengths, so a protected password longer than 20 characters is
// stored whole.
const char kCreateLink[] =
    "CREATE TABLE Link (ID varchar(20), CameraID varchar(30), LinkName varchar(30), MicrophoneModel varchar(60), "
    "CameraIP varchar(20), CameraAccount varchar(20), CameraPassword varchar(20), MicrophoneIP varchar(20), "
    "LinkType varchar(20), PresetTriggerTime int, ReturnToPreset0Time int, PresetBindingChannel1 int, "
    "PresetBindingChannel2 int, PresetBindingChannel3 int, PresetBindingChannel4 int, PresetBindingChannel5 int, "
    "PresetBindingChannel6 int, PresetBindingChannel7 int, PresetBindingChannel8 int, LinkEnable bool)";
const char kCreateCameraName[] = "CREATE TABLE CameraName (ID varchar(20), CameraName varchar(30))";

// A list shorter than the channel count is filled up with preset 0: with {3, 5}, channel 3 and
// those after it get 0.
int presetAt(const QList<int> &presets, int i)
{
    return i < presets.size() ? presets.at(i) : 0;
}

} // namespace

// The open-and-close bracket of one operation: lock, open, transaction;
// commit, close and unregister on the way out.
class DBTool::Bracket
{
public:
    // Takes the lock before it touches the shared db handle. Callers must check ok, since a failed
    // open or transaction throws nothing.
    explicit Bracket(DBTool &tool) : tool(tool), guard(tool.lock)
    {
        if (tool.db.isOpen()) {
            qCDebug(lcLink).noquote() << "\nhere db is openninnnnnnnnnnnng \n";
        } else {
            // Qt ties a connection to the thread that created it, so each operation registers its
            // own on the calling thread.
            tool.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            opened = tool.DBOpen();
        }
        // Without a transaction the bracket counts as not opened, and exec then refuses its
        // statements.
        if (opened)
            opened = tool.db.transaction();
        ok = opened;
    }

    ~Bracket()
    {
        // Commits even after a failed statement, so the changes that did succeed are kept; there
        // is no rollback.
        if (opened && !tool.db.commit())
            ok = false;
        // The name is read while the handle is still valid, and the handle is replaced before
        // removeDatabase, because Qt warns when a connection is removed while a handle still
        // refers to it.
        const QString name = tool.db.connectionName();
        tool.db.close();
        tool.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // Runs one statement with its values bound in order; a failure is kept
    // for the result and the next statement still runs.
    bool exec(const QString &sql, const QVariantList &values, QSqlQuery *out = nullptr)
    {
        QSqlQuery local(tool.db);
        QSqlQuery &query = out ? *out : local;
        // The caller's query is rebuilt on this connection, so callers can pass one made by
        // default.
        if (out)
            query = QSqlQuery(tool.db);
        // Values are bound only after prepare succeeds; the short circuit keeps an unopened
        // database from being asked at all.
        bool done = opened && query.prepare(sql);
        if (done) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            done = query.exec();
        }
        if (!done)
            ok = false;
        return done;
    }

    bool opened = false;
    bool ok = false;

private:
    DBTool &tool;
    // Members are destroyed after the destructor's body, so the lock is held until the connection
    // has been committed, closed and removed.
    std::lock_guard<std::mutex> guard;
};

DBTool::DBTool(QObject *parent) : QObject(parent)
{
    // Registration lets links and lists of links travel through queued signal connections.
    qRegisterMetaType<Link>();
    qRegisterMetaType<QList<Link>>();
}

DBTool *DBTool::instance()
{
    // Created on the first call, which C++ makes thread-safe for a local static, and never
    // deleted, so the pointer stays valid until the process ends.
    static DBTool *tool = new DBTool();
    return tool;
}

const QStringList &DBTool::linkColumns()
{
    // DBInsertLink binds its values by position in this order, and DBUpdateLinkOneField accepts
    // only these names.
    static const QStringList columns = {
        QStringLiteral("ID"), QStringLiteral("CameraID"), QStringLiteral("LinkName"),
        QStringLiteral("MicrophoneModel"), QStringLiteral("CameraIP"), QStringLiteral("CameraAccount"),
        kCameraPassword, QStringLiteral("MicrophoneIP"), QStringLiteral("LinkType"), kPresetTriggerTime,
        kReturnToPreset0Time, QStringLiteral("PresetBindingChannel1"), QStringLiteral("PresetBindingChannel2"),
        QStringLiteral("PresetBindingChannel3"), QStringLiteral("PresetBindingChannel4"),
        QStringLiteral("PresetBindingChannel5"), QStringLiteral("PresetBindingChannel6"),
        QStringLiteral("PresetBindingChannel7"), QStringLiteral("PresetBindingChannel8"),
        QStringLiteral("LinkEnable"),
    };
    return columns;
}

QString DBTool::databasePath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/") + QStringLiteral("CameraLink.db");
}

// Works on the connection that Bracket has just registered. SQLite creates a missing file on open,
// but not a missing folder.
bool DBTool::DBOpen()
{
    db.setDatabaseName(databasePath());
    if (!db.open())
        return false;
    // Only absent tables are created. An existing table is left as it is, so a column added to the
    // CREATE text does not reach files already in use.
    const QStringList tables = db.tables(QSql::Tables);
    if (!tables.contains(QStringLiteral("Link")))
        QSqlQuery(db).exec(QString::fromLatin1(kCreateLink));
    if (!tables.contains(QStringLiteral("CameraName")))
        QSqlQuery(db).exec(QString::fromLatin1(kCreateCameraName));
    return true;
}

namespace {

void warnFailed(const char *operation)
{
    qCWarning(lcLink).noquote() << "Link store:" << operation << "failed";
}

} // namespace

bool DBTool::protectPassword(const QString &clear, QString *stored)
{
    *stored = StoredPasswordCipher::protect(clear);
    // An empty result of a password means the cipher failed: storing it
    // would drop the password while the write reports success.
    return clear.isEmpty() || !stored->isEmpty();
}

bool DBTool::DBInsertLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType, QString LinkType,
                          QString CameraIP, QString CameraAccount, QString CameraPassword, QString MicrophoneIP,
                          int PresetTriggerTime, int ReturnToPreset0Time, QList<int> Presets, int Enable)
{
    // The cipher runs before the bracket, so a failure here leaves the file untouched and emits no
    // signal.
    QString storedPassword;
    if (!protectPassword(CameraPassword, &storedPassword)) {
        warnFailed("insert");
        return false;
    }
    // Declared outside the block so that it outlives the bracket: the lock must be free before the
    // signal below, or a directly connected slot that reads the store would deadlock.
    bool ok;
    {
        Bracket bracket(*this);
        // The order must match linkColumns(), not the parameter list: LinkType comes after
        // MicrophoneIP here.
        QVariantList values = {ID, CameraID, DeviceName, DeviceType, CameraIP, CameraAccount,
                               storedPassword, MicrophoneIP, LinkType,
                               PresetTriggerTime, ReturnToPreset0Time};
        for (int i = 0; i < Link::kChannels; ++i)
            values << presetAt(Presets, i);
        values << Enable;
        // One placeholder per column: ",?" repeated three times would give ",?,?,?", and mid(1)
        // drops the leading comma.
        bracket.exec(QStringLiteral("INSERT INTO Link (%1) VALUES (%2)")
                         .arg(linkColumns().join(QLatin1Char(',')),
                              QString(QStringLiteral(",?").repeated(linkColumns().size()).mid(1))),
                     values);
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("insert");
    // Sent after a failed insert too, so a listener should read the store again rather than assume
    // a new row.
    emit DatabaseModified(CameraID);
    return ok;
}

// An empty UVCID returns the links of all cameras. A failed read gives an empty list, which the
// caller can tell from an empty table only by the warning in the log.
QList<Link> DBTool::DBGetLinks(QString UVCID)
{
    QList<Link> links;
    bool ok;
    {
        Bracket bracket(*this);
        QSqlQuery query;
        if (UVCID.isEmpty())
            bracket.exec(QStringLiteral("SELECT * FROM Link"), {}, &query);
        else
            bracket.exec(QStringLiteral("SELECT * FROM Link WHERE CameraID = ?"), {UVCID}, &query);
        // The query is inactive when its statement failed, so the loop is skipped.
        while (query.isActive() && query.next()) {
            // Logs each text value it reads except the password column; a new secret column would
            // need the same exception.
            const auto text = [&](const char *column) {
                const QString value = query.value(QLatin1String(column)).toString();
                if (qstrcmp(column, "CameraPassword") != 0)
                    qCDebug(lcLink).noquote() << value;
                return value;
            };
            const auto number = [&](const QString &column) { return query.value(column).toInt(); };
            Link link;
            link.ID = text("ID");
            link.CameraID = text("CameraID");
            link.CameraIP = text("CameraIP");
            link.CameraAccount = text("CameraAccount");
            link.CameraPassword = StoredPasswordCipher::reveal(text("CameraPassword"));
            link.MicrophoneIP = text("MicrophoneIP");
            link.LinkName = text("LinkName");
            link.MicrophoneModel = text("MicrophoneModel");
            link.LinkType = text("LinkType");
            link.PresetTriggerTime = number(kPresetTriggerTime);
            link.ReturnToPreset0Time = number(kReturnToPreset0Time);
            // Array index 0 holds channel 1, so the column number is i + 1.
            for (int i = 0; i < Link::kChannels; ++i)
                link.Presets[i] = number(QStringLiteral("PresetBindingChannel%1").arg(i + 1));
            link.LinkEnable = number(QStringLiteral("LinkEnable"));
            links << link;
        }
        // Lets go of the result before the bracket commits and removes the connection, which
        // should have no query left on it.
        query = QSqlQuery();
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("read");
    return links;
}

// Rewrites a link one column at a time within a single transaction. An ID that matches no row
// still returns true, because an UPDATE of zero rows succeeds in SQL.
bool DBTool::DBUpdateLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType, QString LinkType,
                          QString CameraIP, QString CameraAccount, QString CameraPassword, QString MicrophoneIP,
                          int PresetTriggerTime, int ReturnToPreset0Time, QList<int> Presets, int Enable)
{
    QString storedPassword;
    if (!protectPassword(CameraPassword, &storedPassword)) {
        warnFailed("update");
        return false;
    }
    bool ok;
    {
        Bracket bracket(*this);
        const auto setOne = [&](const QString &column, const QVariant &value) {
            bracket.exec(QStringLiteral("UPDATE Link SET %1 = ? WHERE ID = ? AND CameraID = ?").arg(column),
                         {value, ID, CameraID});
        };
        // The two times are shared by a camera: setting them through one link changes them in all
        // links with that CameraID.
        const auto setCamera = [&](const QString &column, const QVariant &value) {
            bracket.exec(QStringLiteral("UPDATE Link SET %1 = ? WHERE CameraID = ?").arg(column), {value, CameraID});
        };
        setOne(QStringLiteral("LinkName"), DeviceName);
        setOne(QStringLiteral("MicrophoneModel"), DeviceType);
        setOne(QStringLiteral("LinkType"), LinkType);
        setOne(QStringLiteral("CameraIP"), CameraIP);
        setOne(QStringLiteral("CameraAccount"), CameraAccount);
        setOne(kCameraPassword, storedPassword);
        setOne(QStringLiteral("MicrophoneIP"), MicrophoneIP);
        setCamera(kPresetTriggerTime, PresetTriggerTime);
        setCamera(kReturnToPreset0Time, ReturnToPreset0Time);
        for (int i = 0; i < Link::kChannels; ++i)
            setOne(QStringLiteral("PresetBindingChannel%1").arg(i + 1), presetAt(Presets, i));
        setOne(QStringLiteral("LinkEnable"), Enable);
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("update");
    return ok;
}

bool DBTool::DBUpdateLinkOneField(QString ID, QString CameraID, QString Field, QString Value)
{
    // The column name comes from the fixed list, never from the caller's text.
    QString column;
    // A column name cannot be bound as a value, so it goes into the SQL text in the list's own
    // spelling, whatever case the caller used.
    for (const QString &name : linkColumns()) {
        if (name.compare(Field, Qt::CaseInsensitive) == 0)
            column = name;
    }
    // The password column gets the protected form, as in the full insert and update; other fields
    // are stored as given.
    QString value = Value;
    if (column == kCameraPassword && !protectPassword(Value, &value)) {
        warnFailed("field update");
        return false;
    }
    // A field that matches no column writes nothing, leaves this true and still emits the signal.
    bool ok = true;
    if (!column.isEmpty()) {
        Bracket bracket(*this);
        if (Field == kPresetTriggerTime || Field == kReturnToPreset0Time)
            bracket.exec(QStringLiteral("UPDATE Link SET %1 = ? WHERE CameraID = ?").arg(column), {value, CameraID});
        else
            bracket.exec(QStringLiteral("UPDATE Link SET %1 = ? WHERE ID = ? AND CameraID = ?").arg(column),
                         {value, ID, CameraID});
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("field update");
    emit DatabaseModified(CameraID);
    return ok;
}

// Removes all links of one camera. Having none to remove also counts as success.
bool DBTool::DBResetLink(QString CameraID)
{
    bool ok;
    {
        Bracket bracket(*this);
        bracket.exec(QStringLiteral("DELETE FROM Link WHERE CameraID = ?"), {CameraID});
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("reset");
    emit DatabaseModified(CameraID);
    return ok;
}

// Matches on the ID alone; the table has no unique key, so rows sharing that ID under different
// cameras all go.
bool DBTool::DBDeleteLink(QString ID)
{
    bool ok;
    {
        Bracket bracket(*this);
        bracket.exec(QStringLiteral("DELETE FROM Link WHERE ID = ?"), {ID});
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("delete");
    return ok;
}

// Inserts or renames. The table has no unique key, so the row is looked up first; the lookup and
// the write share one lock and transaction, which keeps two calls in this process from both
// inserting.
bool DBTool::DBInsertCameraName(QString ID, QString CameraName)
{
    bool ok;
    {
        Bracket bracket(*this);
        QSqlQuery query;
        bracket.exec(QStringLiteral("SELECT ID FROM CameraName WHERE ID = ?"), {ID}, &query);
        const bool exists = query.isActive() && query.next();
        // Ends the SELECT before the same connection writes.
        query = QSqlQuery();
        if (exists)
            bracket.exec(QStringLiteral("UPDATE CameraName SET CameraName = ? WHERE ID = ?"), {CameraName, ID});
        else
            bracket.exec(QStringLiteral("INSERT INTO CameraName (ID, CameraName) VALUES (?, ?)"), {ID, CameraName});
        ok = bracket.ok;
    }
    if (!ok)
        warnFailed("camera name");
    return ok;
}

// Returns an empty string both for an unknown ID and for a failed read, and logs no warning.
QString DBTool::DBGetCameraName(QString ID)
{
    QString name;
    Bracket bracket(*this);
    QSqlQuery query;
    bracket.exec(QStringLiteral("SELECT CameraName FROM CameraName WHERE ID = ?"), {ID}, &query);
    if (query.isActive() && query.next())
        name = query.value(0).toString();
    query = QSqlQuery();
    return name;
}
