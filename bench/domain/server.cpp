// A fake control plane for the `domain list --all` benchmark: 100 pages of
// 1,000 Domains under GET /v1/domains, each page's cursor naming the next.
// Prints its port on the first line of standard output, then serves until
// killed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <httplib.h>

namespace {

constexpr int kPages = 100;
constexpr int kPerPage = 1000;

std::string pageBody(int page) {
  std::string out = "{\"items\":[";
  for (int i = 0; i < kPerPage; ++i) {
    const int n = page * kPerPage + i;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    if (i > 0) out += ',';
    out += "{\"created_at\":\"2026-06-19T11:41:52.123456Z\",\"id\":\"";
    out += id;
    out += "\",\"mesh_cidr\":\"10.20.0.0/16\",\"name\":\"Domain number ";
    out += std::to_string(n);
    out += "\",\"reachability\":{\"heartbeat_interval\":\"30s\",\"stale_after\":\"2m\",\"unreachable_after\":\"10m\"},"
           "\"slug\":\"domain-";
    out += std::to_string(n);
    out += "\",\"updated_at\":\"2026-06-20T08:00:00Z\"}";
  }
  out += "]";
  if (page + 1 < kPages) out += ",\"next_cursor\":\"p" + std::to_string(page + 1) + "\"";
  out += "}";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pages;
  for (int p = 0; p < kPages; ++p) pages.push_back(pageBody(p));

  httplib::Server server;
  // Like a production server: no Nagle delay on the last short segment of a
  // page (with the client's delayed ACK it stalled a page by 40 ms), and one
  // connection for the whole run rather than a new one every 5 requests.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.Get("/v1/domains", [&](const httplib::Request& req, httplib::Response& res) {
    int page = 0;
    if (req.has_param("cursor")) {
      const std::string c = req.get_param_value("cursor");
      page = c.size() > 1 && c[0] == 'p' ? std::atoi(c.c_str() + 1) : -1;
    }
    if (page < 0 || page >= kPages) {
      res.status = 400;
      res.set_content(R"({"title":"bad cursor","status":400})", "application/problem+json");
      return;
    }
    res.set_content(pages[page], "application/json");
  });
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  int bound = port;
  if (port > 0) {
    if (!server.bind_to_port("127.0.0.1", port)) return 1;
  } else {
    bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return 1;
  }
  std::printf("%d\n", bound);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
