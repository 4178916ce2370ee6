// The control plane of bench/startup/whoami.sh: one principal under
// GET /v1/auth/whoami for the bearer token "bench-token". Prints its port
// on the first line of standard output, then serves until killed.
#include <cstdio>

#include <httplib.h>

int main() {
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.Get("/v1/auth/whoami", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Bearer bench-token") {
      res.status = 401;
      res.set_content(R"({"title":"unauthorized","status":401})", "application/problem+json");
      return;
    }
    res.set_content(R"({"principal_type":"user","subject":"user:bench","acr":"urn:mfa","amr":["pwd"]})",
                    "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
