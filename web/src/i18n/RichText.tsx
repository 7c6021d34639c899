// A translated text whose tags ("<place>…</place>", "<loco>…</loco>") become the
// given components wrapped around the tag's content.
import type { ReactElement } from 'react';
import { Trans } from 'react-i18next';

export interface RichTextProps {
  i18nKey: string;
  values?: Record<string, unknown>;
  components: Record<string, ReactElement>;
}

export function RichText({ i18nKey, values, components }: RichTextProps) {
  return <Trans i18nKey={i18nKey} values={values} components={components} />;
}
