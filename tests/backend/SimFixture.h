#pragma once

#include "BackendSim.h"
#include "backend/Backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gs::test {

// Runs the backend simulator in-process on a free loopback port with the
// repository's seed day, points a context at it with the default account, and
// sends every log to a fresh temporary folder. The clock is fixed at a known
// local time so that token expiry and log names can be checked.
class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    // Moves the test clock.
    void SetTime(TimePoint t);
    TimePoint Time() const { return now_; }

    // Requests received by the simulator, optionally only those for one endpoint.
    std::vector<sim::RecordedRequest> Requests(const std::string& endpoint = "") const;
    // Value of a header of a recorded request; "<absent>" when it was not sent.
    static std::string Header(const sim::RecordedRequest& request, const std::string& name);

    // Contents of today's call log ("ErrorLog", "SuccessLog", "FailLog") or of a
    // debug log topic, converted to UTF-8; empty when the file does not exist.
    std::string CallLog(const std::string& kind) const;
    std::string DebugLogOf(const std::string& topic) const;
    // Removes today's call logs.
    void ClearCallLogs() const;

    // Injects a fault for one endpoint.
    void Fault(const std::string& endpoint, const sim::Fault& fault) { sim_->SetFault(endpoint, fault); }
    // A fault that answers with the given body (HTTP 200 unless status is set).
    void Reply(const std::string& endpoint, const std::string& body, int status = 0);

    // Details of every state, optionally of one vehicle or ship, as listed by the backend.
    std::vector<DeliveryDetail> Details(const std::string& carNumber = "");

    // A loopback address on which nothing accepts connections.
    std::string RefusingAddress();

    std::unique_ptr<sim::BackendSim> sim_;
    BackendContext ctx_;
    std::string appDir_;

  private:
    TimePoint now_{};
    int refusingSocket_ = -1;
};

}  // namespace gs::test
