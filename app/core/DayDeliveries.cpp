/*
 * Fills a station's delivery grid from the backend. Reload logs in on demand through
 * EnsureLoggedIn, whose first success also fills the identified plates through LoadIdentifyList,
 * then reads the open delivery list and the in-yard count. Every backend failure is written to the
 * call logs and shown on the status line rather than thrown. The busy indicator covers only the
 * login and list calls.
 */
#include "DayDeliveries.h"

#include "backend/CallLogs.h"
#include "backend/DeliveryOps.h"
#include "backend/JsonDoc.h"
#include "backend/Login.h"
#include "backend/ReferenceOps.h"
#include "util/DebugLog.h"
#include "util/Md5.h"

#include <stdexcept>

namespace gs {
namespace {

// The day's list could not be read: the grid is empty for that reason, not
// because nothing is registered. The call logs say why.
const QString kListFailed = QStringLiteral("调用 【送货单列表接口】 失败！");

}  // namespace

DayDeliveries::DayDeliveries(BackendContext& backend, const StationSettings& settings,
                             DeliveriesScreen& screen)
    : backend_(backend), settings_(settings), screen_(screen) {}

void DayDeliveries::LoadIdentifyList() {
    identifiedPlates_.clear();
    try {
        JsonDoc doc;
        std::string error;
        // A reply that does not parse is thrown to the catch below and ends in the error log.
        if (!doc.Parse(GetIdentifyList(backend_, ServerAddress(), "0", ""), error))
            throw std::runtime_error(error);
        // The list was cleared above, so a refusal leaves no plates; an exception partway through
        // the loop keeps the plates already appended.
        if (!doc.CodeIsZero()) {
            FailLog(CompactJson(doc.Root()));
            return;
        }
        for (const Json& vehicle : JsonDoc::ArrayAt(JsonDoc::ObjectAt(doc.Root(), "result"), "list")) {
            identifiedPlates_.append(QString::fromStdString(doc.Field(vehicle, "carNumber")));
        }
    } catch (const std::exception& e) {
        ErrorLog(e.what());
    }
}

bool DayDeliveries::EnsureLoggedIn() {
    if (backend_.LoggedIn)
        return true;
    // Stored in the shared context, so a failed login here makes the next Reload try again.
    backend_.LoggedIn =
        Login(backend_, settings_.serverIp, settings_.userNo, Md5Lower(settings_.password), true);
    // The plates load only on the call that turns the login on, not on every Reload.
    if (backend_.LoggedIn)
        LoadIdentifyList();
    return backend_.LoggedIn;
}

bool DayDeliveries::Reload() {
    // The rows shown stay until the new list is there: the window paints while the backend answers.
    const auto failed = [this] {
        grid_.ClearDataRows();
        screen_.SetCurrentRow(StationGrid::kFirstDataRow);
        screen_.SetStatusLine(kListFailed);
        return false;
    };
    // Cleared first so an old failure line does not stay over a reload that succeeds.
    screen_.SetStatusLine(QString());
    bool listed = false;
    {
        // The scope closes before ShowInYardCount, so the hourglass is off during that call; the
        // early returns inside also end it.
        BusyScope busy(screen_);
        // Without a login the list cannot be read; a vehicle is then not
        // called unregistered, and every reload tries the login again.
        if (!EnsureLoggedIn()) {
            screen_.SetOperatorText(QStringLiteral("未知 --- 首次未登录"));
            return failed();
        }
        screen_.SetOperatorText(QString::fromStdString(backend_.LoginUserName));
        try {
            const DetailListReply reply = GetDetailDeliverRows(backend_, ServerAddress(), "", "0", "1", "");
            switch (reply.outcome) {
                // A refusal falls through with listed still false; unlike the cases that return,
                // it still reaches the in-yard count below.
                case ListOutcome::Refused:
                    FailLog(reply.text);
                    break;
                case ListOutcome::Malformed:
                    ErrorLog(reply.error);
                    return failed();
                case ListOutcome::Listed:
                    listed = true;
                    // An empty list clears the grid; only a list with rows is written to the debug
                    // log.
                    if (reply.details.empty()) {
                        grid_.ClearDataRows();
                    } else {
                        DebugLog(reply.text, "printShipList");
                        grid_.LoadDetails(reply.details, QString::fromStdString(settings_.imageUrl));
                    }
                    screen_.SetCurrentRow(StationGrid::kFirstDataRow);
                    break;
            }
        } catch (const std::exception& e) {
            ErrorLog(e.what());
            return failed();
        }
    }
    if (!listed) {
        grid_.ClearDataRows();
        screen_.SetCurrentRow(StationGrid::kFirstDataRow);
    }
    ShowInYardCount();
    // Written after ShowInYardCount so the list failure replaces a count failure line that call
    // may have set.
    if (!listed)
        screen_.SetStatusLine(kListFailed);
    return listed;
}

void DayDeliveries::ShowInYardCount() {
    int count = GetCountCar(backend_, ServerAddress());
    // A count of -1 means the call failed; the footer shows 0 rather than -1.
    if (count == -1) {
        screen_.SetStatusLine(QStringLiteral("调用 【在场车辆统计接口】 失败！"));
        count = 0;
    }
    grid_.SetInYardCount(count);
}

}  // namespace gs
