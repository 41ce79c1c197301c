-- Indexes for velcor-line on a large PostgreSQL store, built without blocking
-- the stations (CONCURRENTLY: run outside a transaction, as the database
-- owner):   psql -d velcor -f indexes.sql
--
-- chip_records_code: the search by code. Stations create it themselves when
-- they open the store; building it here first spares a large existing store
-- the pause of building it then.
CREATE INDEX CONCURRENTLY IF NOT EXISTS chip_records_code ON chip_records (code) WHERE code <> '';
-- chip_records_line: every column the dashboard groups a day's records by,
-- beside the start time, so its questions read the index alone instead of the
-- rows (index-only scans). Worth it from a few million records on; it costs
-- about 60 bytes a record.
CREATE INDEX CONCURRENTLY IF NOT EXISTS chip_records_line ON chip_records (started_at)
  INCLUDE (station, channel, outcome, unit_status, part);
