// The control plane of bench/mask/run.sh: answers every GET with one status
// and the bytes of one file as a plain-text body. Prints its port on the
// first line of standard output, then serves until killed.
//
//   mask_body_server <status> <body file>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <httplib.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // A client killed while the body is written (a build past the count's
  // limit) must not end the server for the builds counted after it.
  std::signal(SIGPIPE, SIG_IGN);
  const int status = std::atoi(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  httplib::Server server;
  server.set_tcp_nodelay(true);
  // A client under valgrind may take longer than the default 5 s to send
  // its request once connected.
  server.set_read_timeout(600, 0);
  server.set_write_timeout(600, 0);
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
