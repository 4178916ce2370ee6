/*
 * Passes the server and options on to the newClient template, instantiated for Client.
 */
#include "pkg/openapi/v1/client/client.h"

namespace ondrik::client {

Result<std::shared_ptr<Client>> NewClient(std::string server, std::vector<ClientOption> options) {
  return newClient<Client>(std::move(server), std::move(options));
}

}  // namespace ondrik::client
