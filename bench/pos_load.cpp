// Card requests back to back through the real agent against a terminal that
// answers at once (its ACK and result frame in one write, as soon as the
// request's last byte has arrived): first from one POS client that looks at
// the flag every 20 us, then from the same client through
// varnik_pos_request (the first as its baseline), then from eight clients at
// once that take turns at the terminal and read the areas and the status file
// while they wait; then one client and eight taking turns, all through
// varnik_pos_request, against the agent and then against bare_agent (the
// floor, whose line, window and areas the environment then names). Every
// answer carries the number of the request it answers:
// one that never comes is lost, one that carries another request's number is
// stale, one taken a second time is duplicated. Last, several POS programs
// (processes) that do not coordinate at all send through
// varnik_pos_request at once: the library takes the turn for each of them.
//
//   pos_load [REQUESTS] [CLIENTS] [REQUESTS_PER_CLIENT] [PER_PROGRAM]
//            (10000 8 500 2500: the programs send 8 x 2500 = 20,000)
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_harness.h"
#include "varnik_pos.h"

extern char** environ;

namespace {

constexpr int kAnswerLimitUs = 5000000;

struct Tally {
  std::mutex lock;
  long sent = 0;
  long lost = 0;
  long stale = 0;
  long duplicated = 0;
  std::set<long> answered;
  std::vector<double> round_trips_us;
};

std::string Number(long n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%010ld", n % 10000000000L);
  return digits;
}

// The terminal: each request frame "B0010" + ten digits is answered at once
// with ACK and the frame "OK" + the same digits.
void RunTerminal(termsim::TermPeer& terminal, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> request;
  while (!stop.load()) {
    if (!terminal.ReadFrame(request, 200)) continue;
    if (request.size() < 18 || request[1] != 'B') continue;
    const std::string digits(request.begin() + 6, request.begin() + 16);
    std::vector<std::uint8_t> reply = {0x06};
    const std::vector<std::uint8_t> frame = bench::Frame("OK" + digits);
    reply.insert(reply.end(), frame.begin(), frame.end());
    terminal.Send(reply);
  }
}

void Count(Tally& tally, long number, const char* answer, int length, double round_trip_us);

// One request from sending to the answer taken; the outcome goes to `tally`.
void OneRequest(varnik_pos_reader* reader, long number, Tally& tally) {
  const std::string request =
      "\x02"
      "B0010" +
      Number(number) + "\x03";
  const double start = bench::NowUs();
  std::int64_t result = 0;
  if (varnik_pos_copy_data(request.size(), 0, request.data(), request.size(), 5000, &result) != 0) {
    std::lock_guard<std::mutex> guard(tally.lock);
    ++tally.sent;
    ++tally.lost;
    return;
  }
  int flag = 0;
  while (varnik_pos_read_flag(reader, &flag) == 0 && flag != 1 && bench::NowUs() - start < kAnswerLimitUs) {
    ::usleep(20);
  }
  char answer[VARNIK_POS_ANSWER_AREA_SIZE + 1];
  const int length = flag == 1 ? varnik_pos_read_answer(reader, answer, sizeof answer) : -1;
  const double end = bench::NowUs();
  if (flag == 1) varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, 5000, &result);
  Count(tally, number, answer, length, end - start);
}

// The same request through varnik_pos_request, which sleeps until the agent
// wakes it after storing the flag, and takes the answer (operation 5).
void LibraryRequest(long number, Tally& tally) {
  const std::string request =
      "\x02"
      "B0010" +
      Number(number) + "\x03";
  char answer[VARNIK_POS_ANSWER_AREA_SIZE + 1];
  const double start = bench::NowUs();
  const int length = varnik_pos_request(request.data(), request.size(), 5000, answer, sizeof answer);
  Count(tally, number, answer, length, bench::NowUs() - start);
}

void Count(Tally& tally, long number, const char* answer, int length, double round_trip_us) {
  std::lock_guard<std::mutex> guard(tally.lock);
  ++tally.sent;
  if (length != 12 || std::string(answer, 2) != "OK") {
    ++tally.lost;
    return;
  }
  const long got = std::strtol(answer + 2, nullptr, 10);
  if (!tally.answered.insert(got).second) {
    ++tally.duplicated;
  } else if (got != number) {
    ++tally.stale;
  }
  tally.round_trips_us.push_back(round_trip_us);
}

// One POS program of the several-program phase (this program run again
// with --program): COUNT requests from number FIRST on, each reported on
// standard output as two int64: the number sent, the number answered (-1:
// none, then the result code as a third).
int RunProgram(long first, long count) {
  for (long i = 0; i < count; ++i) {
    const long number = first + i;
    const std::string request =
        "\x02"
        "B0010" +
        Number(number) + "\x03";
    char answer[VARNIK_POS_ANSWER_AREA_SIZE + 1];
    const int length = varnik_pos_request(request.data(), request.size(), 8000, answer, sizeof answer);
    std::int64_t record[2] = {number, -1};
    if (length == 12 && std::string(answer, 2) == "OK") record[1] = std::strtol(answer + 2, nullptr, 10);
    if (record[1] < 0)
      std::fprintf(stderr, "pos_load program: request %ld: %s\n", number, varnik_pos_strerror(length));
    if (::write(STDOUT_FILENO, record, sizeof record) != static_cast<ssize_t>(sizeof record)) return 1;
  }
  return 0;
}

struct ProgramRun {
  pid_t pid = -1;
  int out = -1;
  std::vector<std::int64_t> records;
};

// Starts the programs at once and collects what they report.
bool RunPrograms(int programs, long per_program, Tally& tally, double& elapsed_us) {
  std::vector<ProgramRun> runs(static_cast<std::size_t>(programs));
  const double start = bench::NowUs();
  for (int p = 0; p < programs; ++p) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string first = std::to_string(3000000000L + p * 1000000L);
    const std::string count = std::to_string(per_program);
    std::string self = "/proc/self/exe";
    std::string flag = "--program";
    std::vector<char*> argv = {self.data(), flag.data(), const_cast<char*>(first.c_str()),
                               const_cast<char*>(count.c_str()), nullptr};
    const int spawned = ::posix_spawn(&runs[p].pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) return false;
    runs[p].out = pipe_fds[0];
  }
  int open = programs;
  while (open > 0) {
    std::vector<pollfd> fds;
    fds.reserve(runs.size());
    for (const ProgramRun& run : runs) fds.push_back({run.out, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].out < 0 || fds[i].revents == 0) continue;
      std::int64_t chunk[512];
      const ssize_t n = ::read(runs[i].out, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(runs[i].out);
        runs[i].out = -1;
        --open;
        continue;
      }
      runs[i].records.insert(runs[i].records.end(), chunk, chunk + n / static_cast<ssize_t>(sizeof chunk[0]));
    }
  }
  for (ProgramRun& run : runs) ::waitpid(run.pid, nullptr, 0);
  elapsed_us = bench::NowUs() - start;
  for (const ProgramRun& run : runs) {
    tally.lost += per_program - static_cast<long>(run.records.size() / 2);
    tally.sent += per_program;
    for (std::size_t i = 0; i + 1 < run.records.size(); i += 2) {
      const std::int64_t sent = run.records[i];
      const std::int64_t got = run.records[i + 1];
      if (got < 0) {
        ++tally.lost;
      } else if (!tally.answered.insert(got).second) {
        ++tally.duplicated;
      } else if (got != sent) {
        ++tally.stale;
      }
    }
  }
  return true;
}

// The POS programs' side of a phase run against one party: one client
// through varnik_pos_request, then `clients` clients taking turns.
struct LibraryRates {
  double one = 0;
  double shared = 0;
  long faults = 0;
};

double Report(const char* phase, Tally& tally, double elapsed_us);
LibraryRates RunLibraryPhases(const char* party, long requests, int clients, long per_client,
                              long first_number);

// bare_agent on a line and window of its own; the environment of this
// process then names it, so the library's calls reach it.
bool StartBare(bench::AgentHarness& harness, std::string& error) {
  if (!harness.Prepare({3, false, -1, "loadbare"}, error) ||
      !harness.Launch(BARE_AGENT_PATH,
                      {harness.line().slave_path(), harness.window_socket(), harness.area_namespace()},
                      error) ||
      !harness.AnswerProbe(error)) {
    return false;
  }
  for (int i = 0; i < 500 && ::access(harness.window_socket().c_str(), F_OK) != 0; ++i) ::usleep(1000);
  (void)harness.terminal().ReadBurst(50, 20);  // probes sent before the answer came
  return true;
}

// Requests per second; the figure is also returned for a ratio.
double Report(const char* phase, Tally& tally, double elapsed_us) {
  std::sort(tally.round_trips_us.begin(), tally.round_trips_us.end());
  const auto& t = tally.round_trips_us;
  std::printf("%s: %ld requests, %ld lost, %ld stale, %ld duplicated; %.0f requests/s", phase, tally.sent,
              tally.lost, tally.stale, tally.duplicated, static_cast<double>(tally.sent) / elapsed_us * 1e6);
  if (!t.empty()) {
    std::printf("; round trip median %.0f us, p99 %.0f us", t[t.size() / 2], t[t.size() * 99 / 100]);
  }
  std::printf("\n");
  return static_cast<double>(tally.sent) / elapsed_us * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--program")
    return RunProgram(std::atol(argv[2]), std::atol(argv[3]));
  const long requests = argc > 1 ? std::atol(argv[1]) : 10000;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
  const long per_client = argc > 3 ? std::atol(argv[3]) : 500;
  const long per_program = argc > 4 ? std::atol(argv[4]) : 2500;

  bench::AgentHarness harness;
  std::string error;
  if (!harness.Start(VARNIK_AGENT_PATH, error)) {
    std::fprintf(stderr, "pos_load: %s\n", error.c_str());
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread terminal([&] { RunTerminal(harness.terminal(), stop); });

  Tally single;
  double single_rate = 0;
  {
    varnik_pos_reader* reader = varnik_pos_reader_new();
    const double start = bench::NowUs();
    for (long i = 0; i < requests; ++i) OneRequest(reader, i, single);
    single_rate = Report("one client", single, bench::NowUs() - start);
    varnik_pos_reader_free(reader);
  }

  // The library's own wait against the client above, which looks at the
  // flag every 20 us on a core of its own: the baseline of this run.
  Tally library;
  {
    const double start = bench::NowUs();
    for (long i = 0; i < requests; ++i) LibraryRequest(2000000000L + i, library);
    const double rate = Report("one client through varnik_pos_request", library, bench::NowUs() - start);
    std::printf("  varnik_pos_request: x%.2f of the looking client's requests/s\n",
                single_rate > 0 ? rate / single_rate : 0.0);
  }

  Tally shared;
  {
    std::mutex turn;  // one request at the terminal at a time
    std::vector<std::thread> threads;
    const double start = bench::NowUs();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        varnik_pos_reader* reader = varnik_pos_reader_new();
        for (long i = 0; i < per_client; ++i) {
          // While another client has the terminal, read what a POS program
          // reads on its own schedule.
          while (!turn.try_lock()) {
            int flag = 0;
            char value[8];
            varnik_pos_read_flag(reader, &flag);
            varnik_pos_read_status(VARNIK_POS_APP_STATUS, value, sizeof value);
            ::usleep(200);
          }
          OneRequest(reader, 1000000000L + c * 100000L + i, shared);
          turn.unlock();
        }
        varnik_pos_reader_free(reader);
      });
    }
    for (std::thread& t : threads) t.join();
    char phase[64];
    std::snprintf(phase, sizeof phase, "%d clients at once", clients);
    Report(phase, shared, bench::NowUs() - start);
  }

  // Programs that know nothing of each other: each takes the turn through
  // the library. The baseline is the looking client above, alone.
  Tally programs;
  {
    double elapsed_us = 0;
    if (!RunPrograms(clients, per_program, programs, elapsed_us)) {
      std::fprintf(stderr, "pos_load: cannot start the programs\n");
      return 1;
    }
    char phase[96];
    std::snprintf(phase, sizeof phase, "%d programs at once, uncoordinated, through varnik_pos_request",
                  clients);
    const double rate = Report(phase, programs, elapsed_us);
    std::printf("  %d programs: x%.2f of the one looking client's requests/s\n", clients,
                single_rate > 0 ? rate / single_rate : 0.0);
  }

  const LibraryRates agent_rates = RunLibraryPhases("agent", requests, clients, per_client, 5000000000L);
  stop.store(true);
  terminal.join();

  // The same clients against bare_agent, the floor.
  bench::AgentHarness bare;
  if (!StartBare(bare, error)) {
    std::fprintf(stderr, "pos_load: bare_agent: %s\n", error.c_str());
    return 1;
  }
  stop.store(false);
  std::thread bare_terminal([&] { RunTerminal(bare.terminal(), stop); });
  const LibraryRates bare_rates =
      RunLibraryPhases("bare_agent (floor)", requests, clients, per_client, 6000000000L);
  stop.store(true);
  bare_terminal.join();
  std::printf(
      "library clients, agent against bare_agent in the same run: 1 client x%.2f, %d clients x%.2f"
      " (targets >= x0.85: %s, %s)\n",
      bare_rates.one > 0 ? agent_rates.one / bare_rates.one : 0.0, clients,
      bare_rates.shared > 0 ? agent_rates.shared / bare_rates.shared : 0.0,
      bare_rates.one > 0 && agent_rates.one / bare_rates.one >= 0.85 ? "met" : "NOT met",
      bare_rates.shared > 0 && agent_rates.shared / bare_rates.shared >= 0.85 ? "met" : "NOT met");

  const long faults = single.lost + single.stale + single.duplicated + shared.lost + shared.stale +
                      shared.duplicated + library.lost + library.stale + library.duplicated + programs.lost +
                      programs.stale + programs.duplicated + agent_rates.faults + bare_rates.faults;
  return faults == 0 ? 0 : 1;
}

namespace {

// The library's clients against whichever party the environment names: one
// client through varnik_pos_request, then `clients` of them taking turns,
// each through varnik_pos_request.
LibraryRates RunLibraryPhases(const char* party, long requests, int clients, long per_client,
                              long first_number) {
  LibraryRates rates;
  char phase[96];
  Tally one;
  {
    const double start = bench::NowUs();
    for (long i = 0; i < requests; ++i) LibraryRequest(first_number + i, one);
    std::snprintf(phase, sizeof phase, "%s: one client through varnik_pos_request", party);
    rates.one = Report(phase, one, bench::NowUs() - start);
  }
  Tally shared;
  {
    std::mutex turn;
    std::vector<std::thread> threads;
    const double start = bench::NowUs();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        for (long i = 0; i < per_client; ++i) {
          const std::lock_guard<std::mutex> guard(turn);
          LibraryRequest(first_number + 500000000L + c * 100000L + i, shared);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    std::snprintf(phase, sizeof phase, "%s: %d clients through varnik_pos_request, taking turns", party,
                  clients);
    rates.shared = Report(phase, shared, bench::NowUs() - start);
  }
  rates.faults = one.lost + one.stale + one.duplicated + shared.lost + shared.stale + shared.duplicated;
  return rates;
}

}  // namespace
