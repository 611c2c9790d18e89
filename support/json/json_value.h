// Placeholder until the JSON reader lands: an object with no entries.
#pragma once

namespace zelk::support::json {

class Object {};

} // namespace zelk::support::json
