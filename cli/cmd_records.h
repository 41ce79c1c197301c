// The production records from the CLI: the store every chip command writes
// to (--records URL, --station NAME), and `velcor-cli records`, the query and
// export of what is on record.
#pragma once
#include "cli/cli.h"

namespace velcor {
class Host;
class ProductionRecords;
}

namespace velcor::cli {

// Opens the store for a chip command's host (after its start-up, so the data
// directory is known) and attaches it. False with a message on stderr.
bool OpenRecords(ProductionRecords& records, Host& host, const Args& args);
// The exit code after OpenRecords failed: 2 for a configuration the line
// cannot work with (URL, password, role, database, corrupt file, station
// name), 1 otherwise.
int RecordsOpenFailure(const ProductionRecords& records);

// records [--since T] [--until T] [--part P] [--outcome ok|fail] [--serial N]
//         [--format table|csv|json] | records --serials | records --dead-letters
//         | records --resend-dead-letters (the rows this database refused, sent again)
// Forwards what waits for the database first; says on stderr what waits in
// the local outbox and for where.
int RunRecords(const Args& args);

}  // namespace velcor::cli
