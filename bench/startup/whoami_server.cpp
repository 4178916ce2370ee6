// The control plane of bench/startup/whoami.sh and bench/truststore/run.sh:
// one principal under GET /v1/auth/whoami for the bearer token
// "bench-token", over TLS when given a certificate and its key. Prints its
// port on the first line of standard output, then serves until killed.
//
//   startup_whoami_server [cert.pem key.pem]
#include <cstdio>
#include <memory>

#include <httplib.h>

int main(int argc, char** argv) {
  std::unique_ptr<httplib::Server> tls;
  if (argc == 3) tls = std::make_unique<httplib::SSLServer>(argv[1], argv[2]);
  httplib::Server plain;
  httplib::Server& server = tls ? *tls : plain;
  server.set_tcp_nodelay(true);
  // A client under valgrind may take longer than the default 5 s to send
  // its request once connected.
  server.set_read_timeout(120, 0);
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
