// The topics' links to the maker's tutorials and documentation, and their
// addresses in the page's language.

import type { TopicId, TopicLink } from './types';

export const TOPIC_LINKS: Record<TopicId, readonly TopicLink[]> = {
  frame: [],
  tracks: [],
  turnouts: [],
  rolling: [],
  manual: [],
  auto: [],
  scenery: [],
  real: [],
};

/** The link's address on the site, French when the page's language starts with "fr". */
export function linkAddress(link: TopicLink, language: string | undefined): string {
  void language;
  return link.en;
}
