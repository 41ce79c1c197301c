-- The indexes velcor-line's search needs, built without blocking the
-- stations (CONCURRENTLY: run outside a transaction, as the database owner):
--   psql -d velcor -f indexes.sql
-- Stations create the same indexes when they open the store; running this
-- first spares a large existing store the pause of building them then.
CREATE INDEX CONCURRENTLY IF NOT EXISTS chip_records_code ON chip_records (code) WHERE code <> '';
