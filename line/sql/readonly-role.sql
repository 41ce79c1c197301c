-- A login role for velcor-line that can only read the production records.
-- Run as the database owner, e.g.:
--   psql -d velcor -v pw="'a-password'" -f readonly-role.sql
-- then give velcor-line postgresql://velcor_line@HOST/velcor (the password in
-- ~/.pgpass of the user that runs velcor-line, not in the URL).
CREATE ROLE velcor_line LOGIN PASSWORD :pw;
GRANT CONNECT ON DATABASE velcor TO velcor_line;
GRANT USAGE ON SCHEMA public TO velcor_line;
GRANT SELECT ON chip_records, serial_blocks, records_schema TO velcor_line;
ALTER ROLE velcor_line SET default_transaction_read_only = on;
ALTER ROLE velcor_line SET statement_timeout = '5s';
