-- JSON text sent to the server functions (settings layers, sync records, device reports) is at
-- most 1 MiB, and JSON nested deeper than the server can read is refused with a message. Both
-- answer 54000, which the application shows with the message; the server's own "stack depth
-- limit exceeded" (54001) is not a refusal the application knows.
create or replace function internal.json_of_kind(text_value text, wanted text, what text) returns json
language plpgsql immutable
as $$
declare
  value json;
begin
  if octet_length(text_value) > 1024 * 1024 then
    raise exception '% must be at most 1 MiB of text.', what using errcode = '54000';
  end if;
  begin
    value := text_value::json;
  exception
    when invalid_text_representation then
      raise exception '% is not JSON text.', what using errcode = '22023';
    when statement_too_complex then
      raise exception '% must be nested less deeply.', what using errcode = '54000';
  end;
  if json_typeof(value) is distinct from wanted then
    raise exception '% must be a JSON %.', what, wanted using errcode = '22023';
  end if;
  return value;
end
$$;
